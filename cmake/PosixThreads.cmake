# glyphane_posix_threads(): every target built on GoogleTest (GoogleTest
# itself and whatever links it) is compiled and linked with the posix-thread
# compiler, whose libstdc++ has std::thread and std::mutex. Call it after all
# targets exist. What ships keeps the configured win32-thread compiler.
function(_glyphane_targets_in dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _glyphane_targets_in(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(glyphane_posix_threads)
    find_program(GLYPHANE_POSIX_C ${GLYPHANE_POSIX_C_COMPILER} REQUIRED)
    find_program(GLYPHANE_POSIX_CXX ${GLYPHANE_POSIX_CXX_COMPILER} REQUIRED)
    set(swap ${CMAKE_SOURCE_DIR}/tools/compiler-swap.sh)
    get_property(shipped GLOBAL PROPERTY GLYPHANE_SHIPPED)
    _glyphane_targets_in(${CMAKE_SOURCE_DIR} targets)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(NOT t MATCHES "^gtest(_main)?$" AND NOT "gtest" IN_LIST libs
           AND NOT "gtest_main" IN_LIST libs)
            continue()
        endif()
        if(t IN_LIST shipped)
            message(FATAL_ERROR "${t} ships, so it cannot be built on GoogleTest")
        endif()
        set_target_properties(${t} PROPERTIES
            C_COMPILER_LAUNCHER "${swap};${GLYPHANE_POSIX_C}"
            CXX_COMPILER_LAUNCHER "${swap};${GLYPHANE_POSIX_CXX}"
            C_LINKER_LAUNCHER "${swap};${GLYPHANE_POSIX_C}"
            CXX_LINKER_LAUNCHER "${swap};${GLYPHANE_POSIX_CXX}")
    endforeach()
endfunction()

# glyphane_shipped(target): marks a binary that goes to users. On Windows it
# is built for Windows XP and later (newer declarations are hidden, so a newer
# call must go through GetProcAddress), and a test fails when it imports
# anything but a function that Windows XP's system DLLs export.
function(glyphane_shipped target)
    if(WIN32)
        add_test(NAME imports.${target}
                 COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh
                         ${CMAKE_SOURCE_DIR}/tools/winapi/nt51-exports.txt
                         $<TARGET_FILE:${target}>)
        set_property(GLOBAL APPEND PROPERTY GLYPHANE_SHIPPED ${target})
    endif()
endfunction()

# The in-tree static libraries that target links, directly or through others.
function(_glyphane_static_deps target out)
    set(found)
    get_target_property(libs ${target} LINK_LIBRARIES)
    foreach(lib ${libs})
        if(TARGET ${lib})
            get_target_property(type ${lib} TYPE)
            get_target_property(imported ${lib} IMPORTED)
            if(NOT imported AND type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
                _glyphane_static_deps(${lib} more)
                list(APPEND found ${lib} ${more})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# glyphane_built_as_shipped(target): compiled for Windows XP, and built
# reproducibly, as a shipped binary is (for one built only when a release
# needs it, whose static libraries a shipped binary already links).
function(glyphane_built_as_shipped target)
    target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0501 WINVER=0x0501)
    glyphane_reproducible(${target})
endfunction()

# glyphane_shipped_finish(): after all targets exist, every shipped binary and
# every static library built into one is compiled for Windows XP, and built
# reproducibly; and a test fails when their code holds an instruction beyond
# i686 outside the vector kernels, which run only after the processor and the
# system are asked. The DLL's whole image is counted too (start-up code
# included): it has no exception tables in its code section, which a
# disassembler would read as instructions.
function(glyphane_shipped_finish)
    get_property(shipped GLOBAL PROPERTY GLYPHANE_SHIPPED)
    set(all)
    foreach(target ${shipped})
        _glyphane_static_deps(${target} deps)
        list(APPEND all ${target} ${deps})
        set(code $<TARGET_OBJECTS:${target}>)
        foreach(lib ${deps})
            list(APPEND code $<TARGET_FILE:${lib}>)
        endforeach()
        set(image)
        if(target STREQUAL glyZarvik)
            set(image --image $<TARGET_FILE:${target}>)
        endif()
        add_test(NAME i686.${target}
                 COMMAND ${CMAKE_SOURCE_DIR}/tools/check-i686.sh ${image} "${code}"
                 COMMAND_EXPAND_LISTS)
    endforeach()
    list(REMOVE_DUPLICATES all)
    foreach(target ${all})
        glyphane_built_as_shipped(${target})
    endforeach()
endfunction()

# Fails when a tracked C or C++ source differs from what .clang-format gives.
find_program(CLANG_FORMAT clang-format REQUIRED)
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/chrset/*.cpp ${SOURCE_DIR}/chrset/*.h
     ${SOURCE_DIR}/plugin/*.cpp ${SOURCE_DIR}/plugin/*.h
     ${SOURCE_DIR}/installer/*.cpp ${SOURCE_DIR}/installer/*.h
     ${SOURCE_DIR}/hostsim/*.cpp ${SOURCE_DIR}/hostsim/*.h
     ${SOURCE_DIR}/glyconv/*.cpp ${SOURCE_DIR}/glyconv/*.h
     ${SOURCE_DIR}/win/*.h ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/bench/*.cpp
     ${SOURCE_DIR}/tools/*.c ${SOURCE_DIR}/tools/*.cpp)
if(sources)
    execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "clang-format: the files above need formatting")
    endif()
endif()

# Windows tests run under Wine, each in a fresh prefix copied from one booted
# template, on an Xvfb display of its own (tools/wine-test.sh).
#
# Every test runs once for each architecture in GLYPHANE_WINEARCH: win32, a
# 32-bit prefix, and win64, where the installer, regsvr32, the plug-in and the
# host run under WoW64 with the registry and file-system redirection of 64-bit
# Windows. The first keeps the test's own name; the others are named after
# their architecture (win64.installer.gui.road). Each carries its
# architecture as a label.

set(GLYPHANE_WINEARCH "win32;win64" CACHE STRING
    "Wine prefix architectures the Windows tests run in (win32, win64, or both)")
set(GLYPHANE_WINVER "" CACHE STRING
    "Windows version the test prefixes report (winxp, win7, win10, ...); empty: Wine's default")

if(NOT GLYPHANE_WINEARCH)
    message(FATAL_ERROR "GLYPHANE_WINEARCH names no architecture")
endif()
foreach(arch ${GLYPHANE_WINEARCH})
    if(NOT arch MATCHES "^win(32|64)$")
        message(FATAL_ERROR "GLYPHANE_WINEARCH: unknown architecture '${arch}' (win32, win64)")
    endif()
endforeach()
list(GET GLYPHANE_WINEARCH 0 _glyphane_first_arch)

set(GLYPHANE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)

# The test name, prefix folder, template and fixture for one architecture.
function(_glyphane_wine_arch arch name)
    if(arch STREQUAL _glyphane_first_arch)
        set(test ${name})
        set(fixture wine)
    else()
        set(test ${arch}.${name})
        set(fixture wine.${arch})
    endif()
    set(_test ${test} PARENT_SCOPE)
    set(_fixture ${fixture} PARENT_SCOPE)
    set(_template ${GLYPHANE_WINE_DIR}/template.${arch} PARENT_SCOPE)
endfunction()

foreach(arch ${GLYPHANE_WINEARCH})
    _glyphane_wine_arch(${arch} wine.template)
    add_test(NAME ${_test}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-template.sh --unmanaged ${_template} ${arch}
                     ${GLYPHANE_WINVER})
    set_tests_properties(${_test} PROPERTIES FIXTURES_SETUP ${_fixture} TIMEOUT 120
                                             LABELS ${arch})
endforeach()

# glyphane_wine_test(NAME name COMMAND program-or-script [args...]
#                    [TIMEOUT seconds] [LOCK resource...] [ENVIRONMENT VAR=value...]
#                    [SKIP_RETURN_CODE code] [FIXTURES fixture...]
#                    [ARCH win32|win64...] [SERIAL])
# COMMAND may start with a target name; arguments may use winpath:/unix/path
# and generator expressions. A test that ends with SKIP_RETURN_CODE could
# not set up its case here and counts as skipped. FIXTURES are required
# besides the prefix's. ARCH limits the test to those of
# GLYPHANE_WINEARCH's architectures. The script or program sees its prefix's
# architecture in GLYPHANE_WINEARCH. A SERIAL test runs with no other test
# beside it: one that stops a process at a given moment, which a loaded
# machine makes it miss.
function(glyphane_wine_test)
    cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT;SKIP_RETURN_CODE" "COMMAND;LOCK;ENVIRONMENT;FIXTURES;ARCH" ${ARGN})
    list(POP_FRONT T_COMMAND program)
    if(TARGET ${program})
        set(program $<TARGET_FILE:${program}>)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    foreach(arch ${GLYPHANE_WINEARCH})
        if(T_ARCH AND NOT arch IN_LIST T_ARCH)
            continue()
        endif()
        _glyphane_wine_arch(${arch} ${T_NAME})
        add_test(NAME ${_test}
                 COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-test.sh ${_template}
                         ${GLYPHANE_WINE_DIR}/${_test} ${program} ${T_COMMAND})
        set_tests_properties(${_test} PROPERTIES
            FIXTURES_REQUIRED "${_fixture};${T_FIXTURES}"
            TIMEOUT ${T_TIMEOUT}
            LABELS ${arch}
            ENVIRONMENT "GLYPHANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};GLYPHANE_BINARY_DIR=${CMAKE_BINARY_DIR};GLYPHANE_WINEARCH=${arch};${T_ENVIRONMENT}")
        if(T_LOCK)
            set_tests_properties(${_test} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
        endif()
        if(T_SKIP_RETURN_CODE)
            set_tests_properties(${_test} PROPERTIES SKIP_RETURN_CODE ${T_SKIP_RETURN_CODE})
        endif()
        if(T_SERIAL)
            set_tests_properties(${_test} PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()
endfunction()

# glyphane_wine_cases(PREFIX name-prefix SCRIPT script [glyphane_wine_test arguments...])
# One test for each case that "script --list" prints, named PREFIX followed
# by the case and running "script case": the script's own list is the only
# one. Each line is a case and its tags: may_skip (SKIP_RETURN_CODE 77), win32
# or win64 (ARCH), serial (SERIAL), or a tag whose environment the caller holds in
# environment_TAG. The other arguments go to every case's glyphane_wine_test.
function(glyphane_wine_cases)
    cmake_parse_arguments(C "" "PREFIX;SCRIPT" "" ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${C_SCRIPT})
    execute_process(COMMAND sh ${C_SCRIPT} --list
                    OUTPUT_VARIABLE listed RESULT_VARIABLE status)
    string(STRIP "${listed}" listed)
    if(NOT status EQUAL 0 OR listed STREQUAL "")
        message(FATAL_ERROR "${C_SCRIPT} --list gave no cases (exit ${status})")
    endif()
    string(REPLACE "\n" ";" lines "${listed}")
    foreach(line ${lines})
        string(REPLACE " " ";" words "${line}")
        list(POP_FRONT words case)
        set(extra)
        foreach(tag ${words})
            if(tag STREQUAL may_skip)
                list(APPEND extra SKIP_RETURN_CODE 77)
            elseif(tag STREQUAL serial)
                list(APPEND extra SERIAL)
            elseif(tag MATCHES "^win(32|64)$")
                list(APPEND extra ARCH ${tag})
            elseif(DEFINED environment_${tag})
                list(APPEND extra ENVIRONMENT ${environment_${tag}})
            else()
                message(FATAL_ERROR "${C_SCRIPT}: case ${case} has the unknown tag ${tag}")
            endif()
        endforeach()
        glyphane_wine_test(NAME ${C_PREFIX}${case} COMMAND ${C_SCRIPT} ${case}
                           ${C_UNPARSED_ARGUMENTS} ${extra})
    endforeach()
endfunction()

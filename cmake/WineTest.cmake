# Windows tests run under Wine, each in a fresh prefix copied from one booted
# template, with an Xvfb display for anything that makes a window.

string(MD5 _glyphane_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_glyphane_dir_hash}" 0 3 _glyphane_hex)
math(EXPR _glyphane_display "0x${_glyphane_hex} % 800 + 100")
set(GLYPHANE_DISPLAY ":${_glyphane_display}" CACHE STRING "X display that Windows tests use")

set(GLYPHANE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(GLYPHANE_WINE_TEMPLATE ${GLYPHANE_WINE_DIR}/template)

add_test(NAME wine.template
         COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-template.sh ${GLYPHANE_WINE_TEMPLATE})
set_tests_properties(wine.template PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)

add_test(NAME xvfb.start
         COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb.sh start ${GLYPHANE_DISPLAY}
                 ${GLYPHANE_WINE_DIR}/xvfb.pid)
add_test(NAME xvfb.stop
         COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb.sh stop ${GLYPHANE_DISPLAY}
                 ${GLYPHANE_WINE_DIR}/xvfb.pid)
set_tests_properties(xvfb.start PROPERTIES FIXTURES_SETUP display)
set_tests_properties(xvfb.stop PROPERTIES FIXTURES_CLEANUP display)

# glyphane_wine_test(NAME name COMMAND program-or-script [args...]
#                    [TIMEOUT seconds] [LOCK resource...] [ENVIRONMENT VAR=value...])
# COMMAND may start with a target name; arguments may use winpath:/unix/path
# and generator expressions.
function(glyphane_wine_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LOCK;ENVIRONMENT" ${ARGN})
    list(POP_FRONT T_COMMAND program)
    if(TARGET ${program})
        set(program $<TARGET_FILE:${program}>)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_test(NAME ${T_NAME}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-test.sh ${GLYPHANE_WINE_TEMPLATE}
                     ${GLYPHANE_WINE_DIR}/${T_NAME} ${program} ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES
        FIXTURES_REQUIRED "wine;display"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "DISPLAY=${GLYPHANE_DISPLAY};GLYPHANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};GLYPHANE_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENVIRONMENT}")
    if(T_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
    endif()
endfunction()

# Builds that anyone can repeat byte for byte. Every time stamp in what ships
# comes from one number, GLYPHANE_SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Signing.cmake)
glyphane_source_date_epoch(${CMAKE_SOURCE_DIR} GLYPHANE_SOURCE_DATE_EPOCH _glyphane_epoch_from
                           _glyphane_head_log)
# A new commit moves HEAD: configure again, for its time.
if(_glyphane_head_log AND EXISTS ${_glyphane_head_log})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_glyphane_head_log})
endif()
message(STATUS "Time stamps: ${GLYPHANE_SOURCE_DATE_EPOCH} (from ${_glyphane_epoch_from})")
# For tools/check-signed.sh, which names a tree's time as the likely cause
# when its files differ from a release's.
file(WRITE ${CMAKE_BINARY_DIR}/time-stamps.txt
     "${GLYPHANE_SOURCE_DATE_EPOCH}\n${_glyphane_epoch_from}\n")

# GLYPHANE_FIXED_CLOCK: put before a build tool's command line; the tool then
# reads that time from its clock, in UTC. Depend on GLYPHANE_FIXED_CLOCK_DEPENDS.
find_program(GLYPHANE_HOST_CC NAMES cc gcc REQUIRED)
set(_glyphane_clock_so ${CMAKE_BINARY_DIR}/tools/libfixedclock.so)
add_custom_command(OUTPUT ${_glyphane_clock_so}
                   COMMAND ${GLYPHANE_HOST_CC} -shared -fPIC -O2 -Wall -o ${_glyphane_clock_so}
                           ${CMAKE_SOURCE_DIR}/tools/fixed-clock.c
                   DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixed-clock.c
                   COMMENT "fixed clock for build tools"
                   VERBATIM)
add_custom_target(glyphane_fixed_clock DEPENDS ${_glyphane_clock_so})
set(GLYPHANE_FIXED_CLOCK ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${GLYPHANE_SOURCE_DATE_EPOCH}
                         TZ=UTC LD_PRELOAD=${_glyphane_clock_so})
set(GLYPHANE_FIXED_CLOCK_DEPENDS glyphane_fixed_clock ${_glyphane_clock_so})

# glyphane_reproducible(target): its PE header and export directory carry
# GLYPHANE_SOURCE_DATE_EPOCH (the linker reads SOURCE_DATE_EPOCH), and
# neither the time of the compile nor the source or build folder gets in.
function(glyphane_reproducible target)
    set(clock ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${GLYPHANE_SOURCE_DATE_EPOCH})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
        set_target_properties(${target} PROPERTIES
            C_LINKER_LAUNCHER "${clock}" CXX_LINKER_LAUNCHER "${clock}")
    endif()
    # __DATE__ and __TIME__ would carry the time of the compile. The later
    # map wins where both match (the build folder may lie inside the source
    # folder).
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:C,CXX>:-Werror=date-time>
        $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/glyphane>
        $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/glyphane-build>)
endfunction()

# glyphane_release(): after all targets exist, the target "release" puts the
# shipped files and their SHA256SUMS in <build>/release, and a test builds the
# shipped targets again from a copy of the sources in another folder and
# compares them with this tree's, byte for byte.
# With a key (Signing.cmake) the release holds the signed files instead.
function(glyphane_release)
    get_property(shipped GLOBAL PROPERTY GLYPHANE_SHIPPED)
    set(lines)
    set(files)
    foreach(target ${shipped})
        string(APPEND lines "${target}=$<TARGET_FILE:${target}>\n")
        list(APPEND files $<TARGET_FILE:${target}>)
    endforeach()
    set(release_dir ${CMAKE_BINARY_DIR}/release)
    set(depends ${shipped})
    set(commands)
    glyphane_signing("${shipped}" ${release_dir} signed_files signed_depends commands)
    if(GLYPHANE_SIGN_KEY)
        set(files ${signed_files})
        set(depends ${signed_depends})
    endif()
    add_custom_target(release
        ${commands}
        COMMAND ${CMAKE_SOURCE_DIR}/tools/release.sh ${release_dir} ${CMAKE_SOURCE_DIR}
                ${GLYPHANE_VERSION} ${files}
        DEPENDS ${depends}
        COMMENT "release files and SHA256SUMS in ${release_dir}"
        VERBATIM)
    add_dependencies(release ${depends})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/shipped-files.txt CONTENT "${lines}")
    add_test(NAME release.reproducible
             COMMAND ${CMAKE_SOURCE_DIR}/tools/reproduce-test.sh ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/reproducible
                     ${GLYPHANE_SOURCE_DATE_EPOCH} ${shipped})
    # It builds the shipped files once more from a copy of the sources: about
    # 100 s on two cores beside the Wine tests. The limit only catches a hang.
    set_tests_properties(release.reproducible PROPERTIES TIMEOUT 600)
    glyphane_signing_tests(${CMAKE_BINARY_DIR}/reproducible/build)
endfunction()

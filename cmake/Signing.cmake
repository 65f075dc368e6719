# Authenticode signing of the release, when this build tree is given a key.
#
# The key is named by cache variables, not by the environment: whether a tree
# signs is then part of its configuration, kept for every later build of it
# and shown by `cmake -L`, and a variable left over in a shell cannot turn an
# unsigned release into a signed one, or the other way round. Only file names
# are kept; the password stays in its file, read by osslsigncode alone.
set(GLYPHANE_SIGN_KEY "" CACHE FILEPATH
    "PKCS#12 file that signs the release; empty: the release is not signed")
set(GLYPHANE_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the password of GLYPHANE_SIGN_KEY (a trailing newline is not part of it)")
set(GLYPHANE_SIGN_NAME "" CACHE STRING "Publisher's name shown with the signature")
set(GLYPHANE_SIGN_URL "" CACHE STRING "Publisher's web address shown with the signature")
set(GLYPHANE_SIGN_TIMESTAMP "" CACHE STRING "RFC 3161 time-stamp server, e.g. http://timestamp.digicert.com")
set(GLYPHANE_SIGN_TIMEOUT 60 CACHE STRING "Seconds that signing one file may take (time stamp included)")
set(GLYPHANE_RELEASE_PAYLOAD "" CACHE FILEPATH
    "A signed release's glyZarvik.dll, for Installer_release to carry, to check that release")

if(GLYPHANE_SIGN_KEY AND GLYPHANE_RELEASE_PAYLOAD)
    message(FATAL_ERROR "GLYPHANE_SIGN_KEY and GLYPHANE_RELEASE_PAYLOAD: a tree either signs "
                        "releases or checks one; empty one of them")
endif()
if(GLYPHANE_SIGN_KEY AND NOT GLYPHANE_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "GLYPHANE_SIGN_KEY is set: set GLYPHANE_SIGN_PASSWORD_FILE to the file "
                        "that holds its password")
endif()
# A key or password file that is not there is found now, not at the end of a
# build; the signing step checks them again, since either may go later.
foreach(var GLYPHANE_SIGN_KEY GLYPHANE_SIGN_PASSWORD_FILE)
    if(GLYPHANE_SIGN_KEY AND NOT EXISTS "${${var}}")
        message(FATAL_ERROR "${var}: the file ${${var}} does not exist; configure with "
                            "-D${var}=FILE, or with -DGLYPHANE_SIGN_KEY= for a tree that "
                            "does not sign")
    endif()
endforeach()
if(NOT GLYPHANE_SIGN_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "GLYPHANE_SIGN_TIMEOUT is not a number of seconds: '${GLYPHANE_SIGN_TIMEOUT}'")
endif()
if(GLYPHANE_SIGN_KEY)
    find_program(GLYPHANE_OSSLSIGNCODE osslsigncode REQUIRED)
    message(STATUS "Release: signed with ${GLYPHANE_SIGN_KEY}")
endif()

# A signed installer carries the signed DLL, so that the file it installs is
# signed too. Installer_release is that installer before its own signature:
# built like Installer, with another payload. Given a signed release's DLL
# instead, it is what that release's installer must be without its signature.
function(_glyphane_release_carrier payload dir)
    glyphane_installer(NAME Installer_release PAYLOAD ${payload})
    get_target_property(name Installer OUTPUT_NAME)
    set_target_properties(Installer_release PROPERTIES OUTPUT_NAME ${name}
        RUNTIME_OUTPUT_DIRECTORY ${dir}/unsigned EXCLUDE_FROM_ALL TRUE)
    glyphane_built_as_shipped(Installer_release)
endfunction()

# glyphane_signing(shipped release_dir files_out depends_out commands_out):
# with a key, the steps that sign the shipped targets into <build>/signed, in
# order (the DLL, the installer that carries it, the rest), and the files the
# release then lists. Without one, nothing: the release lists the built files.
# With GLYPHANE_RELEASE_PAYLOAD, also nothing, but <build>/signed/counterparts.txt
# names, for each release file, the unsigned file it must equal and the
# target that builds it (lines NAME=TARGET=FILE).
function(glyphane_signing shipped release_dir files_out depends_out commands_out)
    set(dir ${CMAKE_BINARY_DIR}/signed)
    if(NOT TARGET Installer OR NOT TARGET glyZarvik)
        message(FATAL_ERROR "the release needs the targets Installer and glyZarvik")
    endif()
    if(GLYPHANE_RELEASE_PAYLOAD)
        _glyphane_release_carrier(${GLYPHANE_RELEASE_PAYLOAD} ${dir})
        set(lines)
        foreach(target ${shipped})
            set(built ${target})
            if(target STREQUAL Installer)
                set(built Installer_release)
            endif()
            string(APPEND lines "$<TARGET_FILE_NAME:${target}>=${built}=$<TARGET_FILE:${built}>\n")
        endforeach()
        file(GENERATE OUTPUT ${dir}/counterparts.txt CONTENT "${lines}")
    endif()
    if(NOT GLYPHANE_SIGN_KEY)
        return()
    endif()

    set(sign ${CMAKE_SOURCE_DIR}/tools/sign.sh --timeout ${GLYPHANE_SIGN_TIMEOUT})
    foreach(option name url timestamp)
        string(TOUPPER ${option} var)
        if(GLYPHANE_SIGN_${var})
            list(APPEND sign --${option} ${GLYPHANE_SIGN_${var}})
        endif()
    endforeach()
    list(APPEND sign ${GLYPHANE_SIGN_KEY} ${GLYPHANE_SIGN_PASSWORD_FILE})

    # Signing runs whenever the release is made (the key may have changed
    # since), and the release made before goes first: a signing that fails
    # leaves no release at all, rather than an old one or half of a new one.
    add_custom_target(release_payload
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_dir}
        COMMAND ${sign} $<TARGET_FILE:glyZarvik> ${dir}/glyZarvik.dll
        BYPRODUCTS ${dir}/glyZarvik.dll
        DEPENDS glyZarvik
        COMMENT "signing the installer's payload"
        VERBATIM)
    _glyphane_release_carrier(${dir}/glyZarvik.dll ${dir})
    add_dependencies(Installer_release release_payload)

    set(files)
    set(depends release_payload Installer_release)
    set(commands)
    foreach(target ${shipped})
        set(signed ${dir}/$<TARGET_FILE_NAME:${target}>)
        list(APPEND files ${signed})
        if(target STREQUAL glyZarvik)
            continue()
        endif()
        set(built ${target})
        if(target STREQUAL Installer)
            set(built Installer_release)
        else()
            list(APPEND depends ${target})
        endif()
        list(APPEND commands COMMAND ${sign} $<TARGET_FILE:${built}> ${signed})
    endforeach()
    set(${files_out} ${files} PARENT_SCOPE)
    set(${depends_out} ${depends} PARENT_SCOPE)
    set(${commands_out} ${commands} PARENT_SCOPE)
endfunction()

# glyphane_signing_tests(tree): signing, checked in TREE, the build tree that
# release.reproducible leaves (only the installer around the signed DLL is
# compiled again), and the signed release installed under Wine.
function(glyphane_signing_tests tree)
    set(work ${CMAKE_BINARY_DIR}/signing-test)
    set_tests_properties(release.reproducible PROPERTIES FIXTURES_SETUP release_tree)
    add_test(NAME release.signed
             COMMAND ${CMAKE_SOURCE_DIR}/tools/tests/sign-test.sh ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR} ${tree} ${work} ${GLYPHANE_SOURCE_DATE_EPOCH})
    # About 45 s alone on two cores, but more than 180 s there beside the
    # Wine tests of both prefix architectures: the limit only catches a hang.
    set_tests_properties(release.signed PROPERTIES
        FIXTURES_REQUIRED release_tree FIXTURES_SETUP signed_release TIMEOUT 600)
    glyphane_wine_test(NAME release.signed_install
                       COMMAND ${CMAKE_SOURCE_DIR}/tools/tests/signed-install.sh
                       TIMEOUT 90 FIXTURES signed_release
                       ENVIRONMENT INSTALLER_EXE=${work}/release/Installer.exe
                                   PLUGIN_DLL=${work}/release/glyZarvik.dll
                                   DRIVER_EXE=$<TARGET_FILE:instdriver>
                                   HOSTSIM_EXE=$<TARGET_FILE:hostsim>
                                   GLYPHANE_IDS_SH=$<TARGET_PROPERTY:glyphane_ids,GLYPHANE_IDS_SH>)
endfunction()

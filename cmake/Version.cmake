# GLYPHANE_VERSION: the plug-in's version, as its version resource gives it
# (FILEVERSION 1, 0, 0, 9 is 1.0.0.9), and GLYPHANE_VERSION_COMMAS, the same
# for another resource's FILEVERSION. The resource is the one place it is
# written; glyconv and the release's SHA256SUMS carry it too.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../plugin/glyZarvik.rc _glyphane_fileversion
     REGEX "^FILEVERSION[ \t]")
if(NOT _glyphane_fileversion MATCHES
   "^FILEVERSION[ \t]+([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")
    message(FATAL_ERROR "plugin/glyZarvik.rc has no FILEVERSION a, b, c, d line")
endif()
set(GLYPHANE_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4})
set(GLYPHANE_VERSION_COMMAS "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../plugin/glyZarvik.rc)

# glyphane_shipped(target): marks a binary that goes to users. On Windows a
# test then fails when it imports anything but a Windows system DLL.
function(glyphane_shipped target)
    if(WIN32)
        add_test(NAME imports.${target}
                 COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh $<TARGET_FILE:${target}>)
        set_property(GLOBAL APPEND PROPERTY GLYPHANE_SHIPPED ${target})
    endif()
endfunction()

# glyZarvik.dll: the COM server. Kept small and self-contained: no C++
# exceptions, RTTI or libstdc++ containers, only Windows system DLLs imported.
find_program(GLYPHANE_WIDL i686-w64-mingw32-widl REQUIRED)
# widl needs Wine's IDL files and stdole2.tlb; the defaults are where Debian's
# wine packages put them.
set(GLYPHANE_WIDL_INCLUDE /usr/include/wine/wine/windows
    CACHE PATH "Wine's IDL files, for widl's imports")
set(GLYPHANE_WIDL_TYPELIBS /usr/lib/i386-linux-gnu/wine/i386-windows
    CACHE PATH "Wine's 32-bit stdole2.tlb, for widl's importlib")

set(glyphane_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(glyphane_idl ${CMAKE_CURRENT_SOURCE_DIR}/glyphane.idl)
add_custom_command(
    OUTPUT ${glyphane_generated}/glyphane.tlb ${glyphane_generated}/glyphane.h
           ${glyphane_generated}/glyphane_i.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${glyphane_generated}
    COMMAND ${GLYPHANE_FIXED_CLOCK} ${GLYPHANE_WIDL} --win32
            -I ${GLYPHANE_WIDL_INCLUDE} -L ${GLYPHANE_WIDL_TYPELIBS}
            -t -T ${glyphane_generated}/glyphane.tlb
            -h -H ${glyphane_generated}/glyphane.h
            -u -U ${glyphane_generated}/glyphane_i.c
            ${glyphane_idl}
    DEPENDS ${glyphane_idl} ${GLYPHANE_FIXED_CLOCK_DEPENDS}
    COMMENT "widl glyphane.idl"
    VERBATIM)
add_custom_target(glyphane_typelib DEPENDS ${glyphane_generated}/glyphane.tlb
                                           ${glyphane_generated}/glyphane.h)

# The generated header and identifiers, for the DLL, the installer and the
# tests that talk to the object or check its GUIDs.
add_library(glyphane_ids STATIC ${glyphane_generated}/glyphane_i.c)
target_include_directories(glyphane_ids PUBLIC ${glyphane_generated})
add_dependencies(glyphane_ids glyphane_typelib)

# The same GUIDs for the test scripts, in the registry's form, read from the
# IDL when the build is configured. A script sources the file that the
# GLYPHANE_IDS_SH property of glyphane_ids names.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${glyphane_idl})
file(READ ${glyphane_idl} glyphane_idl_text)
set(glyphane_ids_sh "# The plug-in's GUIDs, generated from glyphane.idl.\n")
foreach(id libid:library iid:interface clsid:coclass)
    string(REPLACE ":" ";" id ${id})
    list(GET id 0 name)
    list(GET id 1 keyword)
    if(NOT glyphane_idl_text MATCHES "uuid\\(([0-9a-fA-F-]+)\\)[^]]*\\][ \t\r\n]*${keyword}")
        message(FATAL_ERROR "glyphane.idl: no uuid for its ${keyword}")
    endif()
    string(TOUPPER ${CMAKE_MATCH_1} guid)
    string(APPEND glyphane_ids_sh "${name}='{${guid}}'\n")
endforeach()
file(GENERATE OUTPUT ${glyphane_generated}/ids.sh CONTENT "${glyphane_ids_sh}")
set_target_properties(glyphane_ids PROPERTIES GLYPHANE_IDS_SH ${glyphane_generated}/ids.sh)

file(GENERATE OUTPUT ${glyphane_generated}/typelib.rc
     CONTENT "1 TYPELIB \"${glyphane_generated}/glyphane.tlb\"\n")

add_library(glyZarvik SHARED
    dll.cpp module.cpp module_path.cpp plug.cpp MPPluginDef.cpp ${glyphane_generated}/glyphane_i.c
    glyZarvik.rc glyZarvik.def)
set_target_properties(glyZarvik PROPERTIES PREFIX "" OUTPUT_NAME glyZarvik)
add_dependencies(glyZarvik glyphane_typelib)
set_source_files_properties(glyZarvik.rc PROPERTIES
    OBJECT_DEPENDS ${glyphane_generated}/glyphane.tlb)
target_include_directories(glyZarvik PRIVATE ${glyphane_generated} ${CMAKE_SOURCE_DIR})
target_compile_options(glyZarvik PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables>
    -ffunction-sections -fdata-sections)
# ParseCommand runs for every command line the user types: built for speed,
# as the conversion core is; the rest of the DLL stays small.
set_source_files_properties(plug.cpp PROPERTIES COMPILE_OPTIONS -O2)
target_link_options(glyZarvik PRIVATE
    -s -Wl,--gc-sections -Wl,--image-base,0x11000000 -Wl,--dynamicbase -Wl,--enable-stdcall-fixup)
target_link_libraries(glyZarvik PRIVATE chrset oleaut32 ole32 uuid advapi32)
glyphane_shipped(glyZarvik)

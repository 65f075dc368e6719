// The keys of the plug-in's COM class, for the DLL that registers them and
// the installer that removes them. The GUIDs are written once, in
// glyphane.idl: here "{clsid}", "{libid}" and "{iid}" stand for them, and
// each side spells them out as the registry writes them.
#pragma once

#define GLYPHANE_PROGID L"glyphane.plug"
// The local machine's class registry, named in full: on Windows a write or
// delete through HKEY_CLASSES_ROOT goes to the user's own classes where the
// key exists there, which would leave the machine's registration as it was.
#define GLYPHANE_CLASSES L"Software\\Classes\\"
// Below GLYPHANE_CLASSES.
#define GLYPHANE_CLSID_KEY L"CLSID\\{clsid}"
#define GLYPHANE_TYPELIB_KEY L"TypeLib\\{libid}"
// The type library's version, as glyphane.idl gives it: the numbers, and the
// key's name that they make.
#define GLYPHANE_TYPELIB_MAJOR 1
#define GLYPHANE_TYPELIB_MINOR 0
#define GLYPHANE_WIDE_(x) L## #x
#define GLYPHANE_WIDE(x) GLYPHANE_WIDE_(x)
#define GLYPHANE_TYPELIB_VERSION                                                                   \
    GLYPHANE_WIDE(GLYPHANE_TYPELIB_MAJOR) L"." GLYPHANE_WIDE(GLYPHANE_TYPELIB_MINOR)
#define GLYPHANE_INTERFACE_KEY L"Interface\\{iid}"
// The server's key below the class's, whose default value names the file.
#define GLYPHANE_SERVER_KEY L"InprocServer32"

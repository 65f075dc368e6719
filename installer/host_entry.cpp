#include "host_entry.h"

#include "modRegistry.h"

const wchar_t kBoxTitle[] = L"Glyphane installer";
const wchar_t kHostKey[] = L"Software\\Patchou\\MsgPlus2";
const wchar_t kPluginsKey[] = L"SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
const wchar_t kPluginName[] = L"Glyphane By Zarvik";
const wchar_t kProgId[] = L"glyphane.plug";
// The plug-in's CLSID as it registers it (glyphane.idl); the removal tests
// fail if the two differ.
const wchar_t kClassId[] = L"{BE9C2DDF-61AB-4DA3-AEDB-4AAA9D1586EE}";

std::wstring read_plugin_dir() {
    std::wstring dir = GetRegString(HKEY_LOCAL_MACHINE, kHostKey, L"PluginDir", L"");
    if (dir.empty())
        dir = GetRegString(HKEY_CURRENT_USER, kHostKey, L"PluginDir", L"");
    return dir;
}

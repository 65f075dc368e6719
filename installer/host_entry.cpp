#include "host_entry.h"

#include "modRegistry.h"

const wchar_t kBoxTitle[] = L"Glyphane installer";
const wchar_t kHostKey[] = L"Software\\Patchou\\MsgPlus2";
const wchar_t kPluginsKey[] = L"SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
const wchar_t kPluginName[] = L"Glyphane By Zarvik";
const wchar_t kProgId[] = L"glyphane.plug";
// The plug-in's CLSID, type library and interface as it registers them (glyphane.idl); the removal
// tests fail if the two differ.
const wchar_t kClassId[] = L"{BE9C2DDF-61AB-4DA3-AEDB-4AAA9D1586EE}";
const wchar_t kTypeLibId[] = L"{D37C25DD-264B-45CC-98F5-35BE7227996B}";
const wchar_t kInterfaceId[] = L"{69892E34-0659-4DA4-A14C-88F6F92AF7D0}";

std::wstring read_plugin_dir() {
    std::wstring dir = GetRegString(HKEY_LOCAL_MACHINE, kHostKey, L"PluginDir", L"");
    if (dir.empty())
        dir = GetRegString(HKEY_CURRENT_USER, kHostKey, L"PluginDir", L"");
    return dir;
}

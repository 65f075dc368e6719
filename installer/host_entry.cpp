#include "host_entry.h"

#include "modRegistry.h"

#include "glyphane.h"

#include <cwchar>

const wchar_t kHostKey[] = L"Software\\Patchou\\MsgPlus2";
const wchar_t kPluginsKey[] = L"SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
const wchar_t kPluginName[] = L"Glyphane By Zarvik";
const wchar_t kProgId[] = L"glyphane.plug";

namespace {

// A GUID as the registry writes it, as StringFromGUID2 gives it; formatted
// here so that the installer needs no ole32 for three strings.
std::wstring registry_form(const GUID& g) {
    wchar_t text[39];
    swprintf(text, 39, L"{%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
             g.Data4[6], g.Data4[7]);
    return text;
}

} // namespace

// The GUIDs that glyphane.idl gives the plug-in, through widl's output.
const std::wstring kClassId = registry_form(CLSID_plug);
const std::wstring kTypeLibId = registry_form(LIBID_glyphane);
const std::wstring kInterfaceId = registry_form(IID__plug);

std::wstring read_plugin_dir() {
    std::wstring dir = GetRegString(HKEY_LOCAL_MACHINE, kHostKey, L"PluginDir", L"");
    if (dir.empty())
        dir = GetRegString(HKEY_CURRENT_USER, kHostKey, L"PluginDir", L"");
    return dir;
}

void NotifyPluginChange() {
    const UINT message = RegisterWindowMessageW(L"MessengerPlus_PluginChange");
    PostMessageW(HWND_BROADCAST, message, 0, 0);
}

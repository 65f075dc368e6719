#include "host_entry.h"

#include "platform/modRegistry.h"

#include "glyphane.h"
#include "plugin/class_keys.h"

#include <cwchar>

const wchar_t host_vendor_key[] = L"Software\\Patchou";
const wchar_t host_key[] = L"Software\\Patchou\\MsgPlus2";
// The casing that the host writes, which the log shows.
const wchar_t plugins_key[] = L"SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
const wchar_t plugin_dir_value[] = L"PluginDir";
const wchar_t plugin_name[] = L"Glyphane By Zarvik";
const wchar_t prog_id[] = GLYPHANE_PROGID;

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
const std::wstring class_id = registry_form(CLSID_plug);
const std::wstring type_lib_id = registry_form(LIBID_glyphane);
const std::wstring interface_id = registry_form(IID__plug);

std::wstring read_plugin_dir() {
    std::wstring dir = GetRegString(HKEY_LOCAL_MACHINE, host_key, plugin_dir_value, L"");
    if (dir.empty())
        dir = GetRegString(HKEY_CURRENT_USER, host_key, plugin_dir_value, L"");
    return dir;
}

bool on_64bit_windows() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void explain_missing_plugin_dir(failure& bad) {
    if (bad.number != no_plugin_dir || !on_64bit_windows())
        return;
    // The current user's Software key is one for both views.
    const std::wstring dir =
        GetRegString(HKEY_LOCAL_MACHINE, host_key, plugin_dir_value, L"", KEY_WOW64_64KEY);
    if (dir.empty())
        return;
    bad.description += L" There is one in the 64-bit registry of the local machine (" + dir +
                       L"), which a 32-bit host does not read: a 64-bit program wrote it there. "
                       L"The host's own is in the 32-bit registry, which 64-bit programs see "
                       L"under Software\\Wow6432Node" +
                       std::wstring(host_key).substr(std::wcslen(L"Software")) + L".";
}

void NotifyPluginChange() {
    const UINT message = RegisterWindowMessageW(L"MessengerPlus_PluginChange");
    PostMessageW(HWND_BROADCAST, message, 0, 0);
}

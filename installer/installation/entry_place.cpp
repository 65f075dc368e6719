/*
 * Builds the path of the installer's copy from a known folder chosen by hive; when that lookup
 * fails, out is left untouched.
 */
#include "entry_place.h"

#include "platform/known_folder.h"

#include <shlobj.h>

const wchar_t entry_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glyphane by Zarvik";

namespace {

const wchar_t folder_name[] = L"Glyphane by Zarvik";
const wchar_t copy_name[] = L"Installer.exe";

} // namespace

outcome find_entry_place(HKEY hive, entry_place& out) {
    std::wstring base;
    if (outcome bad = known_folder(
            hive == HKEY_LOCAL_MACHINE ? CSIDL_PROGRAM_FILES : CSIDL_LOCAL_APPDATA, base))
        return bad;
    out.hive = hive;
    // With C:\Program Files as base, copy becomes C:\Program Files\Glyphane by
    // Zarvik\Installer.exe.
    out.folder = base + (hive == HKEY_LOCAL_MACHINE ? L"\\" : L"\\Programs\\") + folder_name;
    out.copy = out.folder + L"\\" + copy_name;
    return std::nullopt;
}

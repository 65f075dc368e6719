/*
 * Implements the table's row for the uninstall entry in the registry: finding it in both hives,
 * proving it ours by its values, writing it, and removing it or taking it back. Everything rests
 * on entry_is_ours, which compares the stored values with those that write_values stores, so the
 * two must change together. Writing reads the plug-in file and the installer's copy from disk, so
 * both have to be in place first. Once the new entry stands, the entry and copy of the other hive
 * are cleared away.
 */
#include "apps_entry.h"

#include "entry_copy.h"
#include "host_values.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "platform/version_resource.h"
#include "win/same_path.h"

using win::same_path;

const wchar_t entry_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glyphane by Zarvik";

namespace {

std::wstring entry_string(HKEY hive, const wchar_t* name) {
    return GetRegString(hive, entry_key, name, L"");
}

// A key that cannot be opened for reading counts as absent, whatever the reason.
bool has_entry_key(HKEY hive) {
    win::unique_hkey key;
    return RegOpenKeyExW(hive, entry_key, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// The entry's values that make it ours, written by the installation and
// proven by the removal.
const wchar_t entry_display_name[] = L"Glyphane by Zarvik";

// Compared exactly, as is the display name: with a different text here, entries written earlier
// would be taken for another program's.
const wchar_t entry_publisher[] = L"Zarvik";

// The quotes keep a path with spaces in one piece, as in "C:\Program Files\Glyphane by
// Zarvik\Installer.exe" /uninstall.
std::wstring entry_command(const entry_place& place) {
    return L"\"" + place.copy + L"\" /uninstall";
}

// Ours when its values are: another program may list itself under our name,
// but it does not run our copy at our place, nor under our publisher.
bool entry_is_ours(HKEY hive, std::wstring& whose) {
    // The command is tested first, then the name, then the publisher, and whose tells of the first
    // mismatch only. When the copy's place cannot be worked out there is no command to compare
    // with, so the entry counts as not ours and is left alone.
    entry_place place;
    if (find_entry_place(hive, place)) {
        whose = L"its copy's folder cannot be found";
        return false;
    }
    const std::wstring name = entry_string(hive, L"DisplayName");
    const std::wstring publisher = entry_string(hive, L"Publisher");
    const std::wstring command = entry_string(hive, L"UninstallString");
    if (!same_path(command, entry_command(place)))
        whose = L"it runs " + (command.empty() ? std::wstring(L"nothing") : command);
    else if (name != entry_display_name)
        whose = L"it is named " + (name.empty() ? std::wstring(L"nothing") : name);
    else if (publisher != entry_publisher)
        whose = L"its publisher is " + (publisher.empty() ? std::wstring(L"nobody") : publisher);
    else
        return true;
    return false;
}

} // namespace

// The location is handed out only after the proof, so a folder named by another program's entry is
// never returned. Empty means no entry, an entry that is not ours, or no stored location.
std::wstring entry_install_location(HKEY hive) {
    std::wstring whose;
    return has_entry_key(hive) && entry_is_ours(hive, whose)
               ? entry_string(hive, L"InstallLocation")
               : L"";
}

// The key's presence is enough here, even without values; apps_entry_ours decides afterwards whose
// it is.
outcome find_apps_entry_keys(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (has_entry_key(hive))
            add_key(out, piece_kind::apps_entry, hive, entry_key);
    return std::nullopt;
}

bool apps_entry_ours(piece& p) {
    return p.ours = entry_is_ours(p.hive, p.whose);
}

outcome check_apps_entry(const piece& p) {
    if (outcome bad = check_tree(p.hive, p.path, 0, key_name(p.hive, p.path)))
        return needs_administrator(*bad, p.hive, L"Removing the entry in Apps and Features");
    return std::nullopt;
}

std::wstring describe_apps_entry(const piece& p) {
    return L"the entry " + key_name(p.hive, p.path);
}

namespace {

// A file that cannot be queried counts as 0 bytes, which lowers the size shown but does not stop
// the installation.
DWORD file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return data.nFileSizeLow;
}

// The byte count includes the terminating null that REG_SZ data needs: "Zarvik" takes (6 + 1) * 2
// = 14 bytes.
LONG set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG set_dword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Stops at the first value that fails and returns its code; the values set before it stay in the
// key. As an example of the size, files of 1025 bytes together give (1025 + 1023) / 1024 = 2 KiB.
LONG write_values(HKEY key, const plugin_location& where, const entry_place& place) {
    // Rounded up: Windows shows the size in KiB.
    const DWORD kib = (file_size(where.file) + file_size(place.copy) + 1023) / 1024;
    LONG rc = set_string(key, L"DisplayName", entry_display_name);
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"DisplayVersion", file_version(where.file));
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"Publisher", entry_publisher);
    // An icon location (file, index) is no command line: Windows reads it
    // unquoted.
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"DisplayIcon", place.copy + L",0");
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"UninstallString", entry_command(place));
    // The same command with /S appended. entry_is_ours does not look at this value, only at
    // UninstallString.
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"QuietUninstallString", entry_command(place) + L" /S");
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"InstallLocation", where.dir);
    if (rc == ERROR_SUCCESS)
        rc = set_dword(key, L"EstimatedSize", kib);
    // The installer can neither change nor repair an installation; Install
    // again does both.
    if (rc == ERROR_SUCCESS)
        rc = set_dword(key, L"NoModify", 1);
    if (rc == ERROR_SUCCESS)
        rc = set_dword(key, L"NoRepair", 1);
    return rc;
}

// Whether hive's entry key holds values: one that holds none is nobody's.
bool entry_has_values(HKEY hive) {
    win::unique_hkey key;
    DWORD values = 0;
    return RegOpenKeyExW(hive, entry_key, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS &&
           RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           values != 0;
}

// An entry of our name in hive is ours, or there is none.
outcome check_entry_place(HKEY hive) {
    std::wstring whose;
    if (entry_has_values(hive) && !entry_is_ours(hive, whose))
        return another_programs(
            L"The entry " + key_name(hive, entry_key) + L" in Apps and Features", whose,
            L"remove that program, or delete the entry if no program of "
            L"yours uses it");
    return std::nullopt;
}

} // namespace

// Asked before any row has written. write_entry repeats the test on the hive that it really writes
// to.
outcome check_apps_entry_write(install_run&) {
    return check_entry_place(entry_hive_to_come());
}

namespace {

outcome write_entry(install_run& run, const entry_place& place) {
    if (outcome bad = check_entry_place(place.hive))
        return bad;
    win::unique_hkey key;
    // Tells a key made here from one that was there already. Only a new key is deleted when
    // writing its values fails, and only a new key goes into run.wrote, so taking back a failed
    // installation does not delete an entry that existed before it.
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(place.hive, entry_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              key.put(), &disposition);
    if (rc == ERROR_SUCCESS) {
        rc = write_values(key.get(), run.where, place);
        // Closed before the deletion below, since Windows keeps a deleted key until its last
        // handle is closed.
        key.reset();
        if (rc != ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY)
            RegDeleteKeyW(place.hive, entry_key);
        else if (disposition == REG_CREATED_NEW_KEY)
            add_key(run.wrote, piece_kind::apps_entry, place.hive, entry_key);
    }
    if (rc != ERROR_SUCCESS)
        return needs_administrator_to_install(windows_failure(rc), place.hive,
                                              L"Listing Glyphane by Zarvik in Apps and Features");
    return std::nullopt;
}

// After the entry: an earlier installation for the other hive leaves no
// second entry; another program's entry of our name stays. Its copy goes
// with it, unless the entry stays (a user who may not delete it) and still
// runs it.
void remove_other_entry(HKEY other_hive) {
    // Becomes true when the other hive has an entry and false again only when that entry was ours
    // and both its check and its removal succeeded. With no entry at all it stays false, so a copy
    // left without one is still cleared away.
    bool other_entry = false;
    std::vector<piece> entries;
    find_apps_entry_keys(entries);
    for (piece& entry : entries) {
        if (entry.hive != other_hive)
            continue;
        other_entry = true;
        if (!apps_entry_ours(entry))
            log_line(L"left " + describe_apps_entry(entry) + L": it is another program's (" +
                     entry.whose + L")");
        else if (!check_apps_entry(entry) && !remove_apps_entry(entry))
            other_entry = false;
    }
    if (other_entry)
        return;
    std::vector<piece> copies;
    find_entry_copies(copies);
    for (piece& copy : copies) {
        if (copy.hive != other_hive)
            continue;
        // A copy with trouble, or one that fails its check, is left where it is. Failures here are
        // not passed on, because the new entry is already written.
        if (!entry_copy_ours(copy))
            log_line(L"left " + describe_file(copy) + L": it is another program's (" + copy.whose +
                     L")");
        else if (!copy.trouble && !check_entry_copy(copy))
            remove_file(copy);
    }
}

} // namespace

outcome write_apps_entry(install_run& run) {
    entry_place place;
    if (outcome bad = find_entry_place(entry_hive(), place))
        return bad;
    log_start(L"writing the entry " + key_name(place.hive, entry_key));
    if (outcome bad = log_end(write_entry(run, place)))
        return bad;
    // Comes only after the new entry is written, so a failure above leaves the other hive's entry
    // and copy as they were.
    remove_other_entry(place.hive == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    return std::nullopt;
}

// Needs no proof of ownership, because write_entry records only keys that it created itself. An
// empty outcome means success, hence the negation.
void take_back_apps_entry(piece& p) {
    took_back(describe_apps_entry(p), !delete_key_tree(p));
}

outcome remove_apps_entry(piece& p) {
    return remove_key(p, describe_apps_entry(p));
}

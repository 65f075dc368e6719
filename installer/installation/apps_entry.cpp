#include "apps_entry.h"

#include "host_entry.h"
#include "platform/held_file.h"
#include "platform/install_log.h"
#include "platform/payload.h"
#include "platform/plugin_file.h"
#include "installation.h"
#include "platform/modRegistry.h"
#include "platform/temp_file.h"
#include "platform/version_resource.h"
#include "win/registry_tree.h"
#include "win/same_path.h"
#include "win/unique.h"

#include <shlobj.h>

#include <cstring>

const wchar_t entry_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glyphane by Zarvik";

namespace {

const wchar_t folder_name[] = L"Glyphane by Zarvik";
const wchar_t copy_name[] = L"Installer.exe";

using win::same_path;

DWORD attributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

bool exists(const std::wstring& path) {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

// SHGetFolderPathW, from the system's shell32 by its full path: the
// installer imports no more than it must at start-up.
outcome known_folder(int csidl, std::wstring& out) {
    using get_folder_fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    wchar_t system_dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return last_error(ERROR_BUFFER_OVERFLOW);
    win::unique_hmodule shell(
        LoadLibraryExW((std::wstring(system_dir) + L"\\shell32.dll").c_str(), nullptr, 0));
    if (!shell)
        return last_error();
    auto get_folder = reinterpret_cast<get_folder_fn>(
        reinterpret_cast<void*>(GetProcAddress(shell.get(), "SHGetFolderPathW")));
    if (!get_folder)
        return last_error();
    wchar_t path[MAX_PATH];
    const HRESULT hr = get_folder(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr))
        return windows_failure(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                                      : ERROR_PATH_NOT_FOUND);
    out = path;
    return std::nullopt;
}

// The pieces of one kind that the table finds, in hive (all when null).
std::vector<piece> found_pieces(piece_kind kind, HKEY hive = nullptr) {
    std::vector<piece> found, mine;
    row_of(kind).find(found);
    for (piece& p : found)
        if (!hive || p.hive == hive) {
            if (!row_of(kind).proven_ours(p))
                log_line(L"left " + row_of(kind).describe(p) + L": it is another program's (" +
                         p.whose + L")");
            mine.push_back(std::move(p));
        }
    return mine;
}

failure needs_administrator(failure bad, HKEY hive, const wchar_t* what) {
    return needs_administrator(bad, hive, what, L"installer");
}

// Copied beside the old copy and moved over it, so that a failed copy never
// destroys the one that an existing entry runs.
outcome write_copy(const entry_place& place) {
    const std::wstring self = own_path();
    if (self.empty())
        return last_error();
    if (same_path(self, place.copy))
        return std::nullopt; // installing from the copy itself
    if (place.hive == HKEY_CURRENT_USER) {
        const std::wstring programs = place.folder.substr(0, place.folder.rfind(L'\\'));
        if (!CreateDirectoryW(programs.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
    }
    if (!CreateDirectoryW(place.folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return last_error();
    return replace_file(place.folder, place.copy, write_own_program);
}

DWORD file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return data.nFileSizeLow;
}

LONG set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG set_dword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

LONG write_values(HKEY key, const plugin_location& where, const entry_place& place) {
    const std::wstring quoted = L"\"" + place.copy + L"\"";
    // Rounded up: Windows shows the size in KiB.
    const DWORD kib = (file_size(where.file) + file_size(place.copy) + 1023) / 1024;
    LONG rc = set_string(key, L"DisplayName", L"Glyphane by Zarvik");
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"DisplayVersion", file_version(where.file));
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"Publisher", L"Zarvik");
    // An icon location (file, index) is no command line: Windows reads it
    // unquoted.
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"DisplayIcon", place.copy + L",0");
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"UninstallString", quoted + L" /uninstall");
    if (rc == ERROR_SUCCESS)
        rc = set_string(key, L"QuietUninstallString", quoted + L" /uninstall /S");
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

outcome write_entry(const plugin_location& where, const entry_place& place) {
    win::unique_hkey key;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(place.hive, entry_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              key.put(), &disposition);
    if (rc == ERROR_SUCCESS) {
        rc = write_values(key.get(), where, place);
        key.reset();
        if (rc != ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY)
            RegDeleteKeyW(place.hive, entry_key);
    }
    if (rc != ERROR_SUCCESS)
        return needs_administrator(windows_failure(rc), place.hive,
                                   L"Listing Glyphane by Zarvik in Apps and Features");
    return std::nullopt;
}

// The installer's own file, opened as the process starts and held with no
// sharing for writing or deleting (which renaming needs) until it ends. The
// copies are written from it, so that they are the program that runs even
// when an administrator runs it from a folder that other users may write,
// where its file could be swapped for another while the window waits.
DWORD own_file_error = ERROR_SUCCESS;
win::unique_hfile& own_file() {
    static win::unique_hfile held(CreateFileW(own_path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
    if (!held && own_file_error == ERROR_SUCCESS)
        own_file_error = GetLastError();
    return held;
}
// Before wWinMain.
const bool own_file_opened = static_cast<bool>(own_file());

} // namespace

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

outcome write_own_program(HANDLE file) {
    // No second look by path: a file that could not be held may have been
    // swapped since.
    if (!own_file())
        return windows_failure(own_file_error);
    const HANDLE self = own_file().get();
    if (SetFilePointer(self, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return last_error();
    static char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(self, buffer, sizeof buffer, &read, nullptr))
            return last_error();
        if (read == 0)
            break;
        if (!WriteFile(file, buffer, read, &written, nullptr))
            return last_error();
        if (written != read)
            return windows_failure(ERROR_WRITE_FAULT);
    }
    if (!FlushFileBuffers(file))
        return last_error();
    return std::nullopt;
}

bool holds_own_program(HANDLE file) {
    const HANDLE self = own_file().get();
    if (!own_file() || SetFilePointer(self, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    static char mine[64 * 1024], theirs[sizeof mine];
    for (;;) {
        DWORD a = 0, b = 0;
        if (!ReadFile(self, mine, sizeof mine, &a, nullptr) ||
            !ReadFile(file, theirs, sizeof theirs, &b, nullptr) || a != b ||
            memcmp(mine, theirs, a) != 0)
            return false;
        if (a == 0)
            return true;
    }
}

outcome find_entry_place(HKEY hive, entry_place& out) {
    std::wstring base;
    if (outcome bad = known_folder(
            hive == HKEY_LOCAL_MACHINE ? CSIDL_PROGRAM_FILES : CSIDL_LOCAL_APPDATA, base))
        return bad;
    out.hive = hive;
    out.folder = base + (hive == HKEY_LOCAL_MACHINE ? L"\\" : L"\\Programs\\") + folder_name;
    out.copy = out.folder + L"\\" + copy_name;
    return std::nullopt;
}

outcome write_apps_entry(const plugin_location& where) {
    // For all users exactly when the host lists the plug-in for all users.
    const bool all_users =
        GetRegString(HKEY_LOCAL_MACHINE, plugins_key, plugin_name, L"") == prog_id;
    entry_place place;
    if (outcome bad = find_entry_place(all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, place))
        return bad;
    const bool new_copy = !exists(place.copy);
    log_start(L"copying the installer to " + place.copy);
    outcome copied = write_copy(place);
    if (copied)
        copied = needs_administrator(*copied, place.hive,
                                     L"Keeping the installer for Apps and Features");
    if (outcome bad = log_end(copied))
        return bad;
    log_start(L"writing the entry " + key_name(place.hive, entry_key));
    if (outcome bad = log_end(write_entry(where, place))) {
        if (new_copy)
            delete_entry_copy(place.copy);
        return bad;
    }
    // An earlier installation for the other hive leaves no second entry;
    // another program's entry of our name stays.
    const HKEY other_hive = all_users ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    bool other_entry = false;
    for (piece& entry : found_pieces(piece_kind::apps_entry, other_hive)) {
        other_entry = true;
        if (entry.ours && !row_of(entry.kind).check(entry) && !row_of(entry.kind).remove(entry))
            other_entry = false;
    }
    // Its copy goes with it, unless the entry stays (a user who may not
    // delete it) and still runs it.
    if (!other_entry)
        for (piece& copy : found_pieces(piece_kind::entry_copy, other_hive))
            if (copy.ours && !copy.trouble && !row_of(copy.kind).check(copy))
                row_of(copy.kind).remove(copy);
    return std::nullopt;
}

apps_entries find_apps_entries() {
    apps_entries found;
    for (piece& entry : found_pieces(piece_kind::apps_entry))
        if (entry.ours)
            found.hives.push_back(entry.hive);
    for (piece& copy : found_pieces(piece_kind::entry_copy))
        if (copy.ours && !copy.trouble)
            found.copies.push_back(copy.path);
    return found;
}

outcome delete_entry_copy(const std::wstring& copy) {
    for (piece& p : found_pieces(piece_kind::entry_copy)) {
        if (!same_path(p.path, copy) || !p.ours)
            continue;
        if (p.trouble)
            return p.trouble;
        if (outcome bad = row_of(p.kind).check(p))
            return bad;
        return row_of(p.kind).remove(p);
    }
    return std::nullopt;
}

outcome set_aside_entry_copy(const std::wstring& copy, std::wstring& aside) {
    for (piece& p : found_pieces(piece_kind::entry_copy)) {
        if (!same_path(p.path, copy) || !p.ours)
            continue;
        if (p.trouble)
            return p.trouble;
        // A file whose image is still mapped refuses to be written, so the
        // hold has it read-only; renaming asks for reading and deleting
        // alone. That handle is proven again: the same file as the hold's,
        // and ours by the bytes read through it.
        held_file renamer;
        renamer.path = p.path;
        renamer.file.reset(CreateFileW(p.path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
        if (!renamer.file)
            return last_error();
        BY_HANDLE_FILE_INFORMATION held_info, renamer_info;
        payload bytes;
        std::vector<BYTE> file;
        if (!GetFileInformationByHandle(p.held.file.get(), &held_info) ||
            !GetFileInformationByHandle(renamer.file.get(), &renamer_info) ||
            !same_file(held_info, renamer_info) || load_payload(bytes) ||
            !read_held(renamer, file) || !is_our_installer(file, bytes))
            return windows_failure(ERROR_FILE_INVALID);
        const DWORD start = GetTickCount() ^ GetCurrentProcessId();
        for (DWORD i = 0; i <= 0xFFFF; ++i) {
            aside = temp_file_name(folder_of(copy), L".tmp", start + i);
            const DWORD code = rename_through(renamer.file.get(), aside, false);
            if (code == ERROR_SUCCESS)
                return std::nullopt;
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
                return windows_failure(code);
        }
        return windows_failure(ERROR_FILE_EXISTS);
    }
    return windows_failure(ERROR_FILE_NOT_FOUND);
}

void delete_empty_entry_folders() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        entry_place place;
        if (!find_entry_place(hive, place) && exists(place.folder) &&
            delete_empty_folder(place.folder))
            log_line(L"deleted the empty folder " + place.folder);
    }
}

bool is_entry_copy(const std::wstring& path) {
    for (piece& p : found_pieces(piece_kind::entry_copy))
        if (same_path(path, p.path) && p.ours && !p.trouble)
            return true;
    return false;
}

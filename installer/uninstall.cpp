// The removal. It takes away what is ours and nothing else: the plug-in file
// where it is the plug-in, the COM registration by our own GUIDs and ProgID,
// and the host's entries that list our ProgID. Everything that could stop it
// is looked at before anything is changed. The files go first, while the
// class and the entries still say which files are ours; then the class
// registry's keys, which the removal deletes itself, so that it needs no
// file to finish; then the host's entries. Whatever interrupts it, a rerun
// finds what is left and finishes.
#include "uninstall.h"

#include "apps_entry.h"
#include "box_title.h"
#include "exit_codes.h"
#include "failure.h"
#include "host_entry.h"
#include "install_log.h"
#include "modRegistry.h"
#include "payload.h"
#include "plugin_file.h"
#include "plugin_path.h"
#include "regsvr32.h"
#include "win/unique.h"

#include <string>
#include <vector>

namespace {

const std::wstring classes = L"Software\\Classes\\";

// What an installation has left on this machine.
struct installation {
    // Plug-in files of ours, to delete.
    std::vector<std::wstring> files;
    // A plug-in file of ours whose path goes through a link, and that link.
    std::wstring linked_file, link;
    // Trees of the local machine's class registry, relative to classes.
    std::vector<std::wstring> keys;
    // The interface's key in the 64-bit view of 64-bit Windows, where the
    // 32-bit RegisterTypeLib writes it too.
    bool interface_64 = false;
    // The hives whose RegisteredPlugins lists this plug-in.
    std::vector<HKEY> hives;

    bool empty() const {
        return files.empty() && linked_file.empty() && keys.empty() && !interface_64 &&
               hives.empty();
    }
};

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

bool names_plugin_file(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash != std::wstring::npos && same_path(path.substr(slash + 1), plugin_file_name);
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool file_gone(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The plug-in file in the directory that the installer would install into;
// empty when the directory is one that it refuses, since nothing of it can be
// there then.
std::wstring plugin_dir_file() {
    plugin_location where;
    if (locate_plugin(read_plugin_dir(), where))
        return L"";
    return where.file;
}

// The class registry is read in the local machine's hive, where the plug-in
// registers itself, and not through HKEY_CLASSES_ROOT: that view takes in
// the user's own classes. The keys named by our GUIDs are ours, each on its
// own, so that what an interrupted registration or removal left is found
// too; but not when the class's server is another program's file, nor the
// ProgID when it names another class.
struct class_registration {
    std::vector<std::wstring> keys;
    bool interface_64 = false;
    std::wstring file; // the file the class names, if any
};

// A function: interface_id is another file's, set up in an order of its own.
std::wstring interface_key() {
    return L"Interface\\" + interface_id;
}

class_registration find_class() {
    class_registration found;
    const std::wstring clsid_key = L"CLSID\\" + class_id;
    const std::wstring server =
        GetRegString(HKEY_LOCAL_MACHINE, classes + clsid_key + L"\\InprocServer32", L"*", L"");
    if (!server.empty() && !names_plugin_file(server))
        return found;
    const std::wstring progid_clsid =
        GetRegString(HKEY_LOCAL_MACHINE, classes + prog_id + L"\\CLSID", L"*", L"");
    if (reg_key_exists(HKEY_LOCAL_MACHINE, classes + prog_id) &&
        (progid_clsid.empty() || same_path(progid_clsid, class_id)))
        found.keys.push_back(prog_id);
    for (const std::wstring& key : {clsid_key, L"TypeLib\\" + type_lib_id, interface_key()})
        if (reg_key_exists(HKEY_LOCAL_MACHINE, classes + key))
            found.keys.push_back(key);
    found.interface_64 =
        on_64bit_windows() &&
        reg_key_exists(HKEY_LOCAL_MACHINE, classes + interface_key(), KEY_WOW64_64KEY);
    found.file = server;
    return found;
}

failure cannot_delete(const std::wstring& file, DWORD code) {
    failure bad = windows_failure(code);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY))
        bad.description += L" The plug-in file " + file +
                           L" is read-only: clear its read-only attribute, then run the removal "
                           L"again.";
    else
        bad.description += L" (" + file + L")";
    return bad;
}

// A sharing violation says that another program has the file open: a host
// that has loaded the plug-in, most likely.
failure refused(const std::wstring& file, DWORD code) {
    if (code != ERROR_SHARING_VIOLATION)
        return cannot_delete(file, code);
    failure bad = windows_failure(code);
    bad.description += L" The messenger has the plug-in loaded: close the messenger, then "
                       L"run the removal again.";
    return bad;
}

outcome check_readable(const std::wstring& file) {
    win::unique_hfile open(CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (open)
        return std::nullopt;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return std::nullopt;
    return refused(file, code);
}

// A file is ours to delete only while our installation is there to say so
// (the class names that file, or the host lists the plug-in, for the one in
// its plug-in directory) and when it is the plug-in itself. Anything else of
// that name is left as it is.
outcome find_installation(installation& found) {
    found = installation{};
    const class_registration cls = find_class();
    found.keys = cls.keys;
    found.interface_64 = cls.interface_64;
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (GetRegString(hive, plugins_key, plugin_name, L"") == prog_id)
            found.hives.push_back(hive);

    std::vector<std::wstring> candidates;
    const std::wstring in_dir = plugin_dir_file();
    if (!in_dir.empty() && (!found.hives.empty() || same_path(in_dir, cls.file)))
        candidates.push_back(in_dir);
    if (!cls.file.empty() && (in_dir.empty() || !same_path(cls.file, in_dir)))
        candidates.push_back(cls.file);
    if (candidates.empty())
        return std::nullopt;

    payload bytes;
    if (outcome bad = load_payload(bytes))
        return bad;
    for (const std::wstring& file : candidates) {
        if (!file_exists(file))
            continue;
        // A file that cannot be read cannot be told apart from the plug-in:
        // the removal stops rather than leave it and call that success.
        if (outcome bad = check_readable(file))
            return bad;
        if (!is_our_plugin_file(file, bytes)) {
            log_line(L"left " + file + L": it is not the plug-in");
            continue;
        }
        const std::wstring link = reparse_point_in(file);
        if (!link.empty()) {
            found.linked_file = file;
            found.link = link;
        } else {
            found.files.push_back(file);
        }
    }
    return std::nullopt;
}

// Nothing may be changed unless every step can be done: a file that a
// running host has loaded cannot be deleted, and a registry key that the
// user may not write cannot lose its value.
outcome check_removable(const installation& found) {
    if (!found.linked_file.empty())
        return failure{linked_plugin_file,
                       L"The plug-in file " + found.linked_file + L" is reached through " +
                           found.link +
                           L", a junction or symbolic link, which the removal does not follow. "
                           L"Delete the plug-in file yourself, then run the removal again."};
    for (const std::wstring& file : found.files) {
        win::unique_hfile open(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (open)
            continue;
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            continue;
        return refused(file, code);
    }
    if ((!found.keys.empty() || found.interface_64) && !may_write_class_registry()) {
        failure bad = windows_failure(ERROR_ACCESS_DENIED);
        bad.description += L" Removing the plug-in's registration for all users needs "
                           L"administrator rights: please run the removal as an administrator.";
        return bad;
    }
    for (HKEY hive : found.hives)
        if (!can_change_reg_values(hive, plugins_key))
            return last_error();
    return std::nullopt;
}

// A deletion counts when the file is gone afterwards: Wine's DeleteFileW
// reports success on an immutable file that stays.
outcome delete_plugin_file(const std::wstring& file) {
    if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return cannot_delete(file, GetLastError());
    if (!file_gone(file))
        return failure{still_there, L"The plug-in file " + file +
                                        L" is still there after it was deleted: the file system "
                                        L"keeps it."};
    return std::nullopt;
}

// The host's key in a hive where the host keeps no PluginDir was made by the
// installation, not by the host: once the removal has emptied it, it goes,
// and the keys above it with it when nothing else is in them.
void remove_emptied_host_keys(HKEY hive) {
    if (reg_value_exists(hive, host_key, L"PluginDir"))
        return;
    if (delete_reg_key_if_empty(hive, plugins_key) && delete_reg_key_if_empty(hive, host_key))
        delete_reg_key_if_empty(hive, L"Software\\Patchou");
}

std::wstring what_is_left(const installation& left) {
    std::wstring text;
    for (const std::wstring& file : left.files)
        text += L" the file " + file + L";";
    for (const std::wstring& key : left.keys)
        text += L" the key HKEY_LOCAL_MACHINE\\" + classes + key + L";";
    if (left.interface_64)
        text += L" the key HKEY_LOCAL_MACHINE\\" + classes + interface_key() +
                L" in the 64-bit registry;";
    for (HKEY hive : left.hives)
        text += std::wstring(L" the value ") + plugin_name + L" in " +
                (hive == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\") +
                plugins_key + L";";
    if (!text.empty())
        text.back() = L'.';
    return text;
}

outcome remove(const installation& found, bool& changed) {
    if (outcome bad = check_removable(found))
        return bad;
    for (const std::wstring& file : found.files) {
        if (outcome bad = delete_plugin_file(file))
            return bad;
        changed = true;
    }
    for (const std::wstring& key : found.keys) {
        if (!delete_reg_tree(HKEY_LOCAL_MACHINE, classes + key)) {
            failure bad = last_error();
            bad.description += L" (HKEY_LOCAL_MACHINE\\" + classes + key + L")";
            return bad;
        }
        changed = true;
    }
    if (found.interface_64) {
        if (!delete_reg_tree(HKEY_LOCAL_MACHINE, classes + interface_key(), KEY_WOW64_64KEY)) {
            failure bad = last_error();
            bad.description +=
                L" (HKEY_LOCAL_MACHINE\\" + classes + interface_key() + L", 64-bit registry)";
            return bad;
        }
        changed = true;
    }
    for (HKEY hive : found.hives) {
        if (!delete_reg_value(hive, plugins_key, plugin_name))
            return last_error();
        changed = true;
        remove_emptied_host_keys(hive);
    }
    // Success is what is left, not what each step said.
    installation left;
    if (outcome bad = find_installation(left))
        return bad;
    if (!left.empty())
        return failure{still_there, L"Some of the plug-in is still there after it was removed:" +
                                        what_is_left(left)};
    return std::nullopt;
}

} // namespace

bool confirm_removal() {
    const wchar_t text[] = L"This will remove Glyphane by Zarvik.\r\nDo you want to continue?";
    const bool yes = MessageBoxW(nullptr, text, box_title, MB_YESNO | MB_ICONQUESTION) == IDYES;
    log_answer(text, yes ? L"Yes" : L"No");
    return yes;
}

std::wstring removal_error_text(const failure& bad) {
    return error_box_text(bad, failed_task::removal);
}

void show_removal_outcome(int exit_code, const std::wstring& error_text) {
    if (exit_code == exit_success)
        MessageBoxW(nullptr,
                    L"Removed successfully!\r\nPlease close all the conversation windows and "
                    L"reopen them to have your plugin list updated...",
                    L"Success!", MB_OK | MB_ICONINFORMATION);
    else
        MessageBoxW(nullptr, error_text.c_str(), L"Error!", MB_OK | MB_ICONEXCLAMATION);
}

int Uninstall(bool silent, const std::wstring& running_copy, std::wstring* error_text) {
    if (!silent && !confirm_removal())
        return exit_cancelled;
    installation found;
    outcome bad = find_installation(found);
    const apps_entries entries = find_apps_entries();
    if (!bad && found.empty() && entries.empty()) {
        log_line(L"nothing of Glyphane by Zarvik is installed: nothing to remove");
        if (!silent)
            MessageBoxW(nullptr,
                        L"Glyphane by Zarvik is not installed.\r\nThere was nothing to remove.",
                        box_title, MB_OK | MB_ICONINFORMATION);
        return exit_success;
    }
    bool changed = false;
    log_start(L"removing Glyphane by Zarvik");
    if (!bad)
        bad = check_apps_entries_removable(entries);
    if (!bad)
        bad = remove(found, changed);
    log_end(bad);
    // A running host reloads whatever is left of its list.
    if (changed)
        NotifyPluginChange();
    // The entry goes last: while anything else is left, it is the way to
    // run the removal again.
    if (!bad) {
        log_start(L"removing the entry in Apps and Features");
        bad = log_end(remove_apps_entries(entries, running_copy));
    }
    if (bad) {
        const std::wstring text = removal_error_text(*bad);
        log_error_box(text, !silent);
        if (error_text)
            *error_text = text;
        if (!silent)
            show_removal_outcome(exit_failed, text);
        return exit_failed;
    }
    if (!silent)
        show_removal_outcome(exit_success, L"");
    return exit_success;
}

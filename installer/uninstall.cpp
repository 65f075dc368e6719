// The removal. Everything that could stop it is looked at before anything is
// changed, so that a refusal leaves the installation whole; then the class
// is unregistered (which needs the file), the host's entries and the files
// are deleted, and a running host is told.
#include "uninstall.h"

#include "command_line.h"
#include "failure.h"
#include "frmInstaller.h"
#include "host_entry.h"
#include "install_log.h"
#include "modRegistry.h"
#include "payload.h"
#include "plugin_path.h"
#include "regsvr32.h"
#include "win/unique.h"

#include <string>
#include <vector>

namespace {

// What an installation has left on this machine.
struct installation {
    // The plug-in files that exist: the one in the host's plug-in directory
    // and, where it differs, the one the class is registered for.
    std::vector<std::wstring> files;
    // The class "glyphane.plug" names, unless it is served by a file that is
    // no plug-in of ours.
    bool class_registered = false;
    std::wstring class_file; // empty when the class names no file
    // The hives whose RegisteredPlugins lists this plug-in.
    std::vector<HKEY> hives;

    bool empty() const { return files.empty() && !class_registered && hives.empty(); }
};

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

bool names_plugin_file(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash != std::wstring::npos && same_path(path.substr(slash + 1), kPluginFileName);
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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

// The class is looked up in the local machine's class registry, where the
// plug-in registers itself, and not through HKEY_CLASSES_ROOT: that view
// takes in the user's own classes, and the file named there is loaded by an
// elevated regsvr32. Only our class under our ProgID is ours to remove.
installation find_installation() {
    installation found;
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring clsid =
        GetRegString(HKEY_LOCAL_MACHINE, classes + kProgId + L"\\CLSID", L"*", L"");
    if (same_path(clsid, kClassId)) {
        const std::wstring server = GetRegString(
            HKEY_LOCAL_MACHINE, classes + L"CLSID\\" + clsid + L"\\InprocServer32", L"*", L"");
        // Another program's server under our ProgID is not ours to remove.
        if (server.empty() || names_plugin_file(server)) {
            found.class_registered = true;
            found.class_file = server;
        }
    }
    const std::wstring in_dir = plugin_dir_file();
    if (!in_dir.empty() && file_exists(in_dir))
        found.files.push_back(in_dir);
    if (!found.class_file.empty() && file_exists(found.class_file) &&
        (in_dir.empty() || !same_path(found.class_file, in_dir)))
        found.files.push_back(found.class_file);
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (GetRegString(hive, kPluginsKey, kPluginName, L"") == kProgId)
            found.hives.push_back(hive);
    return found;
}

// Nothing may be changed unless every step can be done: a file that a
// running host has loaded cannot be deleted, and a registry key that the
// user may not write cannot lose its value.
outcome check_removable(const installation& found) {
    for (const std::wstring& file : found.files) {
        win::unique_hfile open(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (open)
            continue;
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            continue;
        failure bad = windows_failure(code);
        if (code == ERROR_SHARING_VIOLATION)
            bad.description += L" The messenger has the plug-in loaded: close the messenger, "
                               L"then run the removal again.";
        return bad;
    }
    if (found.class_registered && !may_write_class_registry()) {
        failure bad = windows_failure(ERROR_ACCESS_DENIED);
        bad.description += L" Removing the plug-in's registration for all users needs "
                           L"administrator rights: please run the removal as an administrator.";
        return bad;
    }
    for (HKEY hive : found.hives)
        if (!CanChangeRegValues(hive, kPluginsKey))
            return last_error();
    return std::nullopt;
}

// The plug-in's own unregistration needs its type library at the path that it
// was registered with, which is the class's file: one deleted by hand is put
// back there for the while.
outcome restore_plugin_file(const std::wstring& path) {
    payload bytes;
    if (outcome bad = load_payload(bytes))
        return bad;
    outcome written;
    {
        win::unique_hfile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            failure bad = last_error();
            bad.description += L" (putting the plug-in back at " + path +
                               L", where it is registered, to unregister it)";
            return bad;
        }
        written = write_payload(file.get(), bytes);
    }
    if (written)
        DeleteFileW(path.c_str());
    return written;
}

outcome unregister_class(const installation& found) {
    if (!found.class_registered)
        return std::nullopt;
    std::wstring file = found.class_file;
    bool restored = false;
    if (file.empty()) {
        if (found.files.empty())
            return failure{kUnregistrationFailed,
                           L"The plug-in's class is registered without its file, and no "
                           L"plug-in file is left to unregister it with."};
        file = found.files.front();
    } else if (!file_exists(file)) {
        if (outcome bad = restore_plugin_file(file))
            return bad;
        restored = true;
    }
    unsigned long code = 0;
    const bool ran = run_regsvr32(L"/u", file, nullptr, code);
    const DWORD error = GetLastError();
    if (restored)
        DeleteFileW(file.c_str());
    if (!ran)
        return windows_failure(error);
    if (code != 0)
        return failure{kUnregistrationFailed,
                       L"regsvr32 could not remove the plug-in's registration: it ended with "
                       L"exit code " +
                           std::to_wstring(code) + L"."};
    return std::nullopt;
}

outcome remove(const installation& found) {
    if (outcome bad = check_removable(found))
        return bad;
    if (outcome bad = unregister_class(found))
        return bad;
    for (HKEY hive : found.hives)
        if (!DeleteRegValue(hive, kPluginsKey, kPluginName))
            return last_error();
    for (const std::wstring& file : found.files)
        if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return last_error();
    NotifyPluginChange();
    return std::nullopt;
}

} // namespace

int Uninstall(bool silent) {
    if (!silent &&
        MessageBoxW(nullptr, L"This will remove Glyphane by Zarvik.\r\nDo you want to continue?",
                    kBoxTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return kExitCancelled;
    const installation found = find_installation();
    if (found.empty()) {
        log_line(L"nothing of Glyphane by Zarvik is installed: nothing to remove");
        if (!silent)
            MessageBoxW(nullptr,
                        L"Glyphane by Zarvik is not installed.\r\nThere was nothing to remove.",
                        kBoxTitle, MB_OK | MB_ICONINFORMATION);
        return kExitSuccess;
    }
    log_start(L"removing Glyphane by Zarvik");
    if (outcome bad = log_end(remove(found))) {
        const std::wstring text = error_box_text(*bad);
        log_error_box(text, !silent);
        if (!silent)
            MessageBoxW(nullptr, text.c_str(), L"Error!", MB_OK | MB_ICONEXCLAMATION);
        return kExitFailed;
    }
    if (!silent)
        MessageBoxW(nullptr,
                    L"Removed successfully!\r\nPlease close all the conversation windows and "
                    L"reopen them to have your plugin list updated...",
                    L"Success!", MB_OK | MB_ICONINFORMATION);
    return kExitSuccess;
}

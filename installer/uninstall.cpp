// The removal. Everything that could stop it is looked at before anything is
// changed, so that a refusal leaves the installation whole; then the class
// is unregistered (which needs the file), the host's entries and the files
// are deleted, and a running host is told.
#include "uninstall.h"

#include "command_line.h"
#include "controls.h"
#include "frmInstaller.h"
#include "modRegistry.h"
#include "regsvr32.h"
#include "win/unique.h"

#include <optional>
#include <string>
#include <vector>

namespace {

const wchar_t kBoxTitle[] = L"Glyphane installer";
const wchar_t kHostKey[] = L"Software\\Patchou\\MsgPlus2";
const wchar_t kPluginsKey[] = L"SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
const wchar_t kPluginName[] = L"Glyphane By Zarvik";
const wchar_t kProgId[] = L"glyphane.plug";
const wchar_t kFileName[] = L"glyZarvik.dll";

struct failure {
    long number;
    std::wstring description;
};
using outcome = std::optional<failure>;

const long kUnregistrationFailed = -6;

std::wstring system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", n);
    LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return message;
}

failure windows_failure(DWORD code, DWORD when_unset = ERROR_GEN_FAILURE) {
    if (code == ERROR_SUCCESS)
        code = when_unset;
    return {static_cast<long>(code), system_message(code)};
}

failure last_error(DWORD when_unset = ERROR_GEN_FAILURE) {
    return windows_failure(GetLastError(), when_unset);
}

std::wstring error_box_text(const failure& bad) {
    return L"There was an error while installing Glyphane!\r\nThe error number is " +
           std::to_wstring(bad.number) + L" and the error description is " + bad.description +
           L"\r\nThe best thing you could do is to close MSN Messenger and if you already had the "
           L"plugin delete it.\r\nPlease tell Zarvik about this error.";
}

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
    return slash != std::wstring::npos && same_path(path.substr(slash + 1), kFileName);
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The plug-in file in the directory that the installer would install into,
// found the same way; empty when no usable directory is set.
std::wstring plugin_dir_file() {
    std::wstring dir = GetRegString(HKEY_LOCAL_MACHINE, kHostKey, L"PluginDir", L"");
    if (dir.empty())
        dir = GetRegString(HKEY_CURRENT_USER, kHostKey, L"PluginDir", L"");
    if (dir.empty())
        return L"";
    for (wchar_t c : dir)
        if (c == L'"' || c < 0x20)
            return L"";
    const std::wstring path = dir + L"\\" + kFileName;
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return L"";
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
    if (n == 0 || n >= need)
        return L"";
    full.resize(n);
    return full;
}

installation find_installation() {
    installation found;
    const std::wstring clsid =
        GetRegString(HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\CLSID", L"*", L"");
    if (!clsid.empty()) {
        const std::wstring server =
            GetRegString(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid + L"\\InprocServer32", L"*", L"");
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
    for (HKEY hive : found.hives)
        if (!CanChangeRegValues(hive, kPluginsKey))
            return last_error();
    return std::nullopt;
}

// The payload, written to a file of its own in the temporary directory; for
// a class whose file is gone, since only the plug-in itself can unregister.
outcome write_payload_copy(std::wstring& path) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_PAYLOAD), L"CUSTOM");
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    const DWORD size = SizeofResource(nullptr, found);

    const DWORD need = GetTempPathW(0, nullptr);
    if (need == 0)
        return last_error();
    std::wstring dir(need, L'\0');
    const DWORD n = GetTempPathW(need, &dir[0]);
    if (n == 0 || n >= need)
        return last_error();
    dir.resize(n);
    if (!dir.empty() && dir.back() != L'\\')
        dir += L'\\';
    for (unsigned attempt = 0;; ++attempt) {
        path = dir + L"glyZarvik-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(attempt) + L".dll";
        win::unique_hfile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file) {
            if (GetLastError() == ERROR_FILE_EXISTS && attempt < 100)
                continue;
            return last_error();
        }
        DWORD written = 0;
        if (!WriteFile(file.get(), data, size, &written, nullptr) || written != size) {
            const failure bad = last_error(ERROR_WRITE_FAULT);
            file.reset();
            DeleteFileW(path.c_str());
            return bad;
        }
        return std::nullopt;
    }
}

outcome unregister_class(const installation& found) {
    if (!found.class_registered)
        return std::nullopt;
    std::wstring file;
    if (!found.class_file.empty() && file_exists(found.class_file))
        file = found.class_file;
    else if (!found.files.empty())
        file = found.files.front();
    std::wstring copy;
    if (file.empty()) {
        if (outcome bad = write_payload_copy(copy))
            return bad;
        file = copy;
    }
    unsigned long code = 0;
    const bool ran = run_regsvr32(L"/u", file, nullptr, code);
    const DWORD error = GetLastError();
    if (!copy.empty())
        DeleteFileW(copy.c_str());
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
        if (!silent)
            MessageBoxW(nullptr,
                        L"Glyphane by Zarvik is not installed.\r\nThere was nothing to remove.",
                        kBoxTitle, MB_OK | MB_ICONINFORMATION);
        return kExitSuccess;
    }
    if (outcome bad = remove(found)) {
        if (!silent)
            MessageBoxW(nullptr, error_box_text(*bad).c_str(), L"Error!",
                        MB_OK | MB_ICONEXCLAMATION);
        return kExitFailed;
    }
    if (!silent)
        MessageBoxW(nullptr,
                    L"Removed successfully!\r\nPlease close all the conversation windows and "
                    L"reopen them to have your plugin list updated...",
                    L"Success!", MB_OK | MB_ICONINFORMATION);
    return kExitSuccess;
}

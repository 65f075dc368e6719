// Installer.exe's entry point: the switches choose the usage box, the
// removal or the window.
#include "apps_entry.h"
#include "box_title.h"
#include "command_line.h"
#include "exit_codes.h"
#include "frmInstaller.h"
#include "host_entry.h"
#include "install_log.h"
#include "modRegistry.h"
#include "plugin_path.h"
#include "removal_relay.h"
#include "single_instance.h"
#include "uninstall.h"
#include "win/unique.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The system DLLs that come in by name once the program runs: those that the
// window and the boxes bring (the theme and COM), and the version and input
// method DLLs, which Wine's own DLLs import at start-up but Windows' need not.
constexpr const wchar_t* late_system_dlls[] = {L"uxtheme.dll", L"rpcrt4.dll",  L"combase.dll",
                                               L"ole32.dll",   L"version.dll", L"imm32.dll"};

// Installers are run from download folders: no DLL may come from there.
// Without SetDefaultDllDirectories (XP, Vista, 7 without its update) the
// program's own folder stays first in the search for any DLL that is not a
// KnownDLL; SetDllDirectory only drops the current directory. There each late
// DLL is loaded now, from the system folder by its full path, with its own
// imports looked for beside it: a later load by name finds the module already
// loaded and searches nowhere. One that this Windows lacks is not needed.
void restrict_dll_search() {
    using set_default_fn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set_default = reinterpret_cast<set_default_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    SetDllDirectoryW(L"");
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    for (const wchar_t* name : late_system_dlls) {
        const std::wstring path = std::wstring(system, length) + L"\\" + name;
        LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
}

std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    const DWORD m = n ? GetFullPathNameW(path.c_str(), n, &full[0], nullptr) : 0;
    if (m == 0 || m >= n)
        return path;
    full.resize(m);
    // The long form, where the file or its folder exists: a log may be named
    // by short names.
    wchar_t buffer[MAX_PATH * 2];
    const DWORD l = GetLongPathNameW(full.c_str(), buffer, MAX_PATH * 2);
    return l == 0 || l >= MAX_PATH * 2 ? full : std::wstring(buffer, l);
}

struct file_identity {
    DWORD volume = 0, high = 0, low = 0;
    bool known = false;
};

// Another name for the same file (a hard link, a short name, a link that
// leads there) has the same identity.
file_identity identity_of(const std::wstring& path) {
    file_identity id;
    win::unique_hfile file(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (file && GetFileInformationByHandle(file.get(), &info))
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
    return id;
}

// The files of an installation, and the program that runs: a log appended
// to one of them would change it, and hold it against its removal.
std::vector<std::pair<std::wstring, std::wstring>> files_of_ours() {
    std::vector<std::pair<std::wstring, std::wstring>> files;
    plugin_location where;
    if (!locate_plugin(read_plugin_dir(), where))
        files.emplace_back(where.file, L"the plug-in file");
    const std::wstring server =
        GetRegString(HKEY_LOCAL_MACHINE,
                     L"Software\\Classes\\CLSID\\" + class_id + L"\\InprocServer32", L"*", L"");
    if (!server.empty())
        files.emplace_back(server, L"the plug-in file that the class names");
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        entry_place place;
        if (!find_entry_place(hive, place))
            files.emplace_back(place.copy, L"the installer's copy for Apps and Features");
    }
    files.emplace_back(own_path(), L"this installer");
    return files;
}

// Why the log may not be FILE; empty when it may.
std::wstring log_refusal(const std::wstring& file) {
    const std::wstring log = full_path(file);
    const file_identity log_id = identity_of(log);
    for (const auto& [path, what] : files_of_ours()) {
        const std::wstring piece = full_path(path);
        const file_identity id = log_id.known ? identity_of(piece) : file_identity{};
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, log.c_str(), -1, piece.c_str(), -1) ==
                CSTR_EQUAL ||
            (id.known && id.volume == log_id.volume && id.high == log_id.high &&
             id.low == log_id.low))
            return L"The log cannot be kept in " + file + L": that is " + what + L", " + piece +
                   L". Please choose another file for /log.";
    }
    return L"";
}

int run_installer(HINSTANCE instance) {
    restrict_dll_search();
    const installer_options options = parse_command_line(program_arguments());
    // Before anything is written: the log's own file included.
    if (!options.log_file.empty()) {
        const std::wstring refusal = log_refusal(options.log_file);
        if (!refusal.empty()) {
            if (!options.silent)
                MessageBoxW(nullptr, refusal.c_str(), box_title, MB_OK | MB_ICONEXCLAMATION);
            return exit_unknown_switch;
        }
        open_log(options.log_file);
    }
    if (options.action == installer_action::usage)
        return show_usage(options);
    // Takes the lock from the first process, which waits for it.
    if (options.relay)
        return relayed_removal(options);
    if (!take_installer_lock()) {
        show_already_running(options.silent);
        return exit_already_running;
    }
    delete_stale_temporary_copies();
    if (options.action == installer_action::uninstall)
        return running_from_entry_copy() ? remove_through_temporary_copy(options)
                                         : Uninstall(options.silent);
    return run_form(instance, options.silent);
}

} // namespace

// Every way out goes through end_program, which logs the exit code.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    end_program(run_installer(instance));
}

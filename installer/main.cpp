// Installer.exe's entry point: the switches choose the usage box, the
// removal or the window.
#include "installation/apps_entry.h"
#include "platform/own_program.h"
#include "platform/box_title.h"
#include "flows/command_line.h"
#include "platform/exit_codes.h"
#include "platform/end_program.h"
#include "window/frmInstaller.h"
#include "platform/held_file.h"
#include "platform/install_log.h"
#include "installation/installation.h"
#include "flows/removal_relay.h"
#include "flows/single_instance.h"
#include "flows/uninstall.h"

#include <windows.h>

#include <string>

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

// Why the log may not be FILE; empty when it may. A log appended to a file
// of the installation would change it, and hold it against its removal; the
// running program's own file cannot even be opened for it. Told by the
// file's or its folder's identity, so that no other spelling of the same
// file (short names, another case, a link) gets past.
std::wstring log_refusal(const std::wstring& file) {
    const bool own = names_one_file(file, own_path());
    if (!own && !is_installation_file(file))
        return L"";
    return L"The log cannot be kept in " + file + L": that is " +
           (own ? L"this installer" : L"a file of the installation of Glyphane by Zarvik") +
           L". Please choose another file for /log.";
}

// A log that was asked for and cannot be kept: the run stops before it
// changes anything, as msiexec does, rather than go on without its record.
int log_failed(const installer_options& options, const failure& bad) {
    if (!options.silent) {
        const std::wstring text = L"The record of the run cannot be written to " +
                                  options.log_file + L": error " + std::to_wstring(bad.number) +
                                  L", " + bad.description +
                                  L"\r\nNothing was changed. Please choose another file for /log.";
        MessageBoxW(nullptr, text.c_str(), box_title, MB_OK | MB_ICONEXCLAMATION);
    }
    return exit_log_failure;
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
        if (outcome bad = open_log(options.log_file))
            return log_failed(options, *bad);
    }
    if (options.action == installer_action::usage) {
        log_line(options.unknown.empty() ? L"the usage asked for"
                                         : L"refused the command line: " + options.unknown_reason);
        return show_usage(options);
    }
    // Before any box waits: what the host's PluginDir names now is what the
    // run writes into or deletes from.
    hold_plugin_dir();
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

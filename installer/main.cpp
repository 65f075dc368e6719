// Installer.exe's entry point: the switches choose the usage box, the
// removal or the window.
#include "command_line.h"
#include "exit_codes.h"
#include "frmInstaller.h"
#include "install_log.h"
#include "removal_relay.h"
#include "single_instance.h"
#include "uninstall.h"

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

int run_installer(HINSTANCE instance) {
    restrict_dll_search();
    const installer_options options = parse_command_line(program_arguments());
    if (!options.log_file.empty())
        open_log(options.log_file);
    if (options.action == installer_action::usage)
        return show_usage(options);
    // Works under the lock of the first process, which waits for it.
    if (!options.relay.empty())
        return relayed_removal(options);
    if (!take_installer_lock()) {
        show_already_running(options.silent);
        return exit_already_running;
    }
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

// The Install button: the installation itself, with its one error path.
#include "window/frmInstaller.h"

#include "installation/apps_entry.h"
#include "platform/exit_codes.h"
#include "window/controls.h"
#include "platform/failure.h"
#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "installation/installation.h"
#include "platform/modRegistry.h"
#include "platform/payload.h"
#include "platform/plugin_path.h"
#include "platform/regsvr32.h"
#include "platform/temp_file.h"
#include "win/unique.h"

namespace {

// Written beside the old file and moved over it, so that a failed or partial
// write never destroys a working earlier installation.
outcome write_plugin_file(const plugin_location& where, const payload& bytes) {
    // The folder that PluginDir named as the installer started, links and
    // all; a folder swapped in on its path since is not it, and the removal
    // would not follow it.
    if (plugin_dir_swapped(where.dir))
        return failure{linked_plugin_file,
                       L"The plug-in directory " + where.dir +
                           L" is no longer the folder it was when the installer started: a "
                           L"folder on its path was replaced, by a junction or symbolic link "
                           L"perhaps. Nothing was written. Run the installer again."};
    // A running host keeps the old file open; the move could not replace it,
    // and this says so in the words of the file system before any work.
    {
        win::unique_hfile old(CreateFileW(where.file.c_str(), GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!old && GetLastError() != ERROR_FILE_NOT_FOUND)
            return last_error();
    }

    return replace_file(where.dir, where.file,
                        [&bytes](HANDLE file) { return write_payload(file, bytes); });
}

// The pieces of a row of the installation's table that are there now.
std::vector<piece> pieces_of(piece_kind kind) {
    std::vector<piece> found;
    row_of(kind).find(found);
    return found;
}

bool write_host_entry(HKEY hive) {
    piece value;
    value.kind = piece_kind::host_value;
    value.hive = hive;
    value.path = plugins_key;
    value.value = plugin_name;
    const bool written = SetRegString(hive, value.path, value.value, prog_id);
    const DWORD error = GetLastError();
    log_line(
        row_of(value.kind).describe(value) + L": " +
        (written ? std::wstring(L"written") : L"not written, error " + std::to_wstring(error)));
    SetLastError(error);
    return written;
}

outcome write_host_entries() {
    const bool machine = write_host_entry(HKEY_LOCAL_MACHINE);
    const bool user = write_host_entry(HKEY_CURRENT_USER);
    // One hive is enough (a limited user cannot write the local machine's);
    // with neither, the host would never load the plug-in.
    if (!machine && !user)
        return last_error();
    return std::nullopt;
}

// The window goes on answering while the tool works.
outcome register_plugin(install_progress& progress, const std::wstring& target) {
    unsigned long code = 0;
    if (!run_regsvr32(
            L"", target, [&progress] { progress.catch_up(); }, code))
        return last_error();
    log_line(L"regsvr32 ended with exit code " + std::to_wstring(code));
    // What the plug-in's registration wrote, as the removal will find it.
    for (const piece& key : pieces_of(piece_kind::class_tree))
        log_line(L"registered " + row_of(key.kind).describe(key));
    if (code != 0) {
        std::wstring text = L"regsvr32 could not register the plug-in: it ended with exit code " +
                            std::to_wstring(code) + L".";
        if (!may_write_class_registry())
            text += L" Registering the plug-in for all users needs administrator rights: please "
                    L"run the installer as an administrator.";
        return failure{registration_failed, text};
    }
    return std::nullopt;
}

outcome install_sequence(frmInstaller& form, install_progress& progress) {
    // The text box is about to be disabled; the focus must not go with it.
    if (GetFocus() == form.txtDir || !GetFocus())
        SetFocus(form.cmdInstall);
    EnableWindow(form.lblInfo[0], FALSE);
    EnableWindow(form.txtDir, FALSE);
    ShowWindow(form.lblStatus, SW_SHOW);
    SetWindowTextW(form.lblInfo[1], L"Please wait... Installing");
    progress.status(L"Status: Extracting the plugin...");
    progress.fill(1100);

    plugin_location where;
    log_start(L"plug-in directory \"" + form.sPluginDir + L"\"");
    outcome located = locate_plugin(form.sPluginDir, where);
    if (located)
        explain_missing_plugin_dir(*located);
    if (outcome bad = log_end(located))
        return bad;
    payload bytes;
    log_start(L"loading the plug-in from the installer");
    if (outcome bad = log_end(load_payload(bytes)))
        return bad;
    log_start(L"writing " + where.file);
    if (outcome bad = log_end(write_plugin_file(where, bytes)))
        return bad;
    progress.catch_up();

    progress.fill(2100);
    progress.status(L"Status: Making plugin registry keys...");
    log_start(L"writing the host's RegisteredPlugins values");
    if (outcome bad = log_end(write_host_entries()))
        return bad;

    progress.fill(3200);
    progress.status(L"Status: Registring the plugin...");
    log_start(L"registering " + where.file + L" with regsvr32");
    if (outcome bad = log_end(register_plugin(progress, where.file)))
        return bad;
    progress.catch_up();

    // Only a registered plug-in is worth a reload by a running host.
    progress.fill(3700);
    progress.status(L"Status: Reloading Plugins...");
    log_start(L"broadcasting MessengerPlus_PluginChange");
    NotifyPluginChange();
    log_end(std::nullopt);
    progress.fill(4290);
    progress.catch_up();

    // Once the plug-in works: where Windows users look to remove it. Its
    // copy and its key are steps of their own in the log.
    if (outcome bad = write_apps_entry(where))
        return bad;

    progress.status(L"Status: Install Complete.");
    EnableWindow(form.lblInfo[1], FALSE);
    if (!form.silent && !form.close_held)
        MessageBoxW(form.hwnd,
                    L"Installed successfully!\r\nPlease close all the conversation windows and "
                    L"reopen them to have your plugin list updated...",
                    L"Success!", MB_OK | MB_ICONINFORMATION);
    ShowWindow(form.hwnd, SW_HIDE);
    DestroyWindow(form.hwnd);
    end_program(exit_success);
}

} // namespace

void cmdInstall_Click(frmInstaller& form) {
    if (form.installing)
        return;
    form.installing = true;
    if (outcome bad = install_sequence(form, *form.progress)) {
        form.failed = true;
        const std::wstring text = error_box_text(*bad);
        const bool shown = !form.silent && !form.close_held;
        log_error_box(text, shown);
        if (shown)
            MessageBoxW(form.hwnd, text.c_str(), L"Error!", MB_OK | MB_ICONEXCLAMATION);
    }
    form.installing = false;
    if (form.close_held)
        end_program(leaving_exit_code(form));
}

// The removal. It takes away what is ours and nothing else, as the table of
// the installation (installation.h) finds and proves it. Everything that
// could stop it is looked at before anything is changed; then the pieces
// go, each through the handle that proved it ours, the entry and its copy
// last; then the table is walked again, and only what it no longer finds
// is gone. Whatever interrupts it, a rerun finds what is left and finishes.
#include "uninstall.h"

#include "platform/box_title.h"
#include "platform/exit_codes.h"
#include "platform/failure.h"
#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "installation/apps_entry.h"
#include "installation/installation.h"

#include <string>

namespace {

outcome remove(installation& found, bool& changed) {
    if (outcome bad = check_installation(found))
        return bad;
    if (outcome bad = remove_installation(found, changed))
        return bad;
    // Success is what is left, not what each step said. The copy that this
    // removal runs from is the caller's to delete.
    std::wstring running;
    for (const piece& p : found.pieces)
        if (p.running)
            running = p.path;
    found.pieces.clear();
    installation left;
    if (outcome bad = find_installation(left, running))
        return bad;
    if (left.anything_ours())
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
    outcome bad = find_installation(found, running_copy);
    if (!bad && !found.anything_ours()) {
        // Nothing of another program's stays held while the box waits.
        found.pieces.clear();
        delete_empty_entry_folders();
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
        bad = remove(found, changed);
    log_end(bad);
    found.pieces.clear();
    // An installation ended while it wrote the entry's copy leaves the
    // copy's folder empty.
    if (!bad)
        delete_empty_entry_folders();
    // A running host reloads whatever is left of its list.
    if (changed)
        NotifyPluginChange();
    if (bad) {
        const std::wstring text = removal_error_text(*bad);
        // A caller that takes the text shows the box, or not, and logs it.
        if (error_text)
            *error_text = text;
        else
            log_error_box(text, !silent);
        if (!silent)
            show_removal_outcome(exit_failed, text);
        return exit_failed;
    }
    if (!silent)
        show_removal_outcome(exit_success, L"");
    return exit_success;
}

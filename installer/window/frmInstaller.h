// The installer's one window: its controls, the plug-in directory it holds,
// and its handlers, among them the Install button that runs the install
// sequence.
#pragma once

#include "flows/install_view.h"

#include <windows.h>

#include <string>

struct frmInstaller {
    HWND hwnd = nullptr;
    HWND lblInfo[2] = {};
    HWND txtDir = nullptr;
    HWND Picture1 = nullptr;
    HWND Shape2 = nullptr;
    HWND lblStatus = nullptr;
    HWND Line1 = nullptr;
    HWND Line2 = nullptr;
    HWND Label1 = nullptr;
    HWND cmdCancel = nullptr;
    HWND cmdInstall = nullptr;
    int dpi_x = 96;
    int dpi_y = 96;
    // Read once at start-up; what is typed into txtDir is never read back.
    std::wstring sPluginDir;
    // Set while cmdInstall_Click runs, so that a click at a repaint point
    // cannot start a second sequence inside the first.
    bool installing = false;
    // No window and no box: the sequence runs once, without being asked.
    bool silent = false;
    // Set by a failed sequence: leaving the window after it is no cancel.
    bool failed = false;
    // A close (the close button, the system menu, WM_CLOSE from another
    // program) that arrived while the sequence ran. It waits for the
    // sequence's end, which stopped there would leave half an installation;
    // the program then ends with the sequence's own exit code, without a box.
    bool close_held = false;
    // The control that had the focus when the window was last deactivated
    // (a message box, another program), given back when it is activated.
    HWND focus_before_deactivation = nullptr;
    // Where the install sequence reports its progress: this window.
    install_view* view = nullptr;
};

// Shows the window, or runs the installation at once when silent, and
// returns the exit code once the window is left.
int run_form(HINSTANCE instance, bool silent);

void Form_Load(frmInstaller& form);
void cmdCancel_Click(frmInstaller& form);
void cmdInstall_Click(frmInstaller& form);

// Lets the window handle every message that is waiting, then returns. Ends
// the program when the window has been closed meanwhile.
void repaint_point(frmInstaller& form);
void set_fill_width(frmInstaller& form, int twips);
void set_status(frmInstaller& form, const wchar_t* text);

// The exit code of the user's leaving: cancelled, or failed once an
// installation has failed.
int leaving_exit_code(const frmInstaller& form);

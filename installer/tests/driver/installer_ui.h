// What the installer shows, as a user sees it: its message boxes (boxes.cpp),
// its window and the states of its controls (windows.cpp), their places
// (layout.cpp), the progress of an installation (progress.cpp) and what the
// screen shows of them (ink.cpp).
#pragma once

#include "ui.h"

#include <string>
#include <vector>

namespace drv {

struct box_button {
    std::wstring text; // without the '&' of its mnemonic
    HWND hwnd;
    int id;
};

struct message_box {
    HWND hwnd = nullptr;
    std::wstring title;
    std::wstring text;
    std::vector<box_button> buttons;
    std::wstring default_button;
};

// The target's message box shown now; null when there is none.
HWND visible_box(const target& t);
message_box read_box(HWND hwnd);
// Waits for a message box of the target; fails if the target exits first.
message_box wait_box(const target& t, const std::wstring& waiting_for);
// Fails with the differences unless the box is exactly as expected; icon is
// question, information, exclamation or stop.
void expect_box(const message_box& box, const std::wstring& title, const std::wstring& text,
                const std::vector<std::wstring>& buttons, const std::wstring& default_button,
                const std::wstring& icon);
// The error box: its fixed texts exactly; the number and description returned.
// The removal's error box names the removal in its fixed texts.
void expect_error_box(const message_box& box, std::wstring* number, std::wstring* description,
                      bool removal = false);
// Presses a button of the box and waits until the box is gone.
void press(const message_box& box, const std::wstring& button);

extern const wchar_t* const startup_title;
extern const wchar_t* const startup_text;
extern const wchar_t* const cancel_text;
extern const wchar_t* const success_title;
extern const wchar_t* const success_text;
// The removal's boxes, the usage box and the one for a second installer.
extern const wchar_t* const remove_text;
extern const wchar_t* const removed_text;
extern const wchar_t* const nothing_text;
extern const wchar_t* const switches_text;
extern const wchar_t* const busy_text;

// The status line's text before anything is installed.
extern const wchar_t* const status_start;

// The installer's window and its controls, found by their IDs.
struct controls {
    HWND main = nullptr;
    HWND lblInfo0 = nullptr, txtDir = nullptr, lblInfo1 = nullptr, picture1 = nullptr,
         shape2 = nullptr, lblStatus = nullptr, line1 = nullptr, line2 = nullptr, label1 = nullptr,
         cmdCancel = nullptr, cmdInstall = nullptr;
};

HWND find_main_window(const target& t, bool visible_only);
HWND wait_main_window(const target& t);
controls find_controls(HWND main);

// The checks return the differences found, one line each; none means a pass.
using problems = std::vector<std::wstring>;
problems check_frame(const controls& c);
problems check_layout(const controls& c);
problems check_tab_order(const controls& c);
problems check_focus(const controls& c, HWND expected, const wchar_t* name);
problems check_ready(const controls& c, const std::wstring& dir);
problems check_failed(const controls& c, const std::wstring& dir, const std::wstring& status);
problems check_installed(const controls& c, const std::wstring& dir);
// Read from the screen: only while no box covers the window.
problems check_fill(const controls& c, int twips);
problems check_lines(const controls& c);
// The labels' texts, wrapped at their width, fit their height: one line each
// for the two lblInfo labels, two for the credit line.
problems check_label_lines(const controls& c);
// Every text that each label shows, measured in MS Sans Serif 8 pt (which
// must be the bitmap font), wraps into its lines within the label's width,
// and the labels shown now draw in that font, inside their rectangles.
problems check_label_fit(const controls& c);

// From a press of Install until a box shows: every status text seen with its
// fill width is one of the sequence's progress points, in their order.
void watch_progress(const target& t, const controls& c);

// Everything a user could see change in the window, as one comparable text.
std::wstring snapshot(const controls& c);

// Retries a check until it passes or the timeout ends; then fails with the
// last differences seen.
template <typename F> void eventually(const std::wstring& what, F check) {
    DWORD start = GetTickCount();
    for (;;) {
        problems p = check();
        if (p.empty())
            return;
        if (GetTickCount() - start > timeout_ms()) {
            std::wstring all = what + L":";
            for (const auto& line : p)
                all += L"\n  " + line;
            fail(all);
        }
        pump_briefly();
    }
}

} // namespace drv

// What the installer shows, as a user sees it: its message boxes (boxes.cpp),
// its window and the states of its controls (windows.cpp), their places
// (layout.cpp), the progress of an installation (progress.cpp) and what the
// screen shows of them (ink.cpp).
#pragma once

#include "ui.h"

#include <string>
#include <vector>

namespace drv {

struct BoxButton {
    std::wstring text; // without the '&' of its mnemonic
    HWND hwnd;
    int id;
};

struct Box {
    HWND hwnd = nullptr;
    std::wstring title;
    std::wstring text;
    std::vector<BoxButton> buttons;
    std::wstring default_button;
};

// The target's message box shown now; null when there is none.
HWND visible_box(const Target& t);
Box read_box(HWND hwnd);
// Waits for a message box of the target; fails if the target exits first.
Box wait_box(const Target& t, const std::wstring& waiting_for);
// Fails with the differences unless the box is exactly as expected; icon is
// question, information, exclamation or stop.
void expect_box(const Box& box, const std::wstring& title, const std::wstring& text,
                const std::vector<std::wstring>& buttons, const std::wstring& default_button,
                const std::wstring& icon);
// The error box: its fixed texts exactly; the number and description returned.
// The removal's error box names the removal in its fixed texts.
void expect_error_box(const Box& box, std::wstring* number, std::wstring* description,
                      bool removal = false);
// Presses a button of the box and waits until the box is gone.
void press(const Box& box, const std::wstring& button);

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
struct Controls {
    HWND main = nullptr;
    HWND lblInfo0 = nullptr, txtDir = nullptr, lblInfo1 = nullptr, picture1 = nullptr,
         shape2 = nullptr, lblStatus = nullptr, line1 = nullptr, line2 = nullptr, label1 = nullptr,
         cmdCancel = nullptr, cmdInstall = nullptr;
};

HWND find_main_window(const Target& t, bool visible_only);
HWND wait_main_window(const Target& t);
Controls find_controls(HWND main);

// The checks return the differences found, one line each; none means a pass.
using Problems = std::vector<std::wstring>;
Problems check_frame(const Controls& c);
Problems check_layout(const Controls& c);
Problems check_tab_order(const Controls& c);
Problems check_focus(const Controls& c, HWND expected, const wchar_t* name);
Problems check_ready(const Controls& c, const std::wstring& dir);
Problems check_failed(const Controls& c, const std::wstring& dir, const std::wstring& status);
Problems check_installed(const Controls& c, const std::wstring& dir);
// Read from the screen: only while no box covers the window.
Problems check_fill(const Controls& c, int twips);
Problems check_lines(const Controls& c);
// The labels' texts, wrapped at their width, fit their height: one line each
// for the two lblInfo labels, two for the credit line.
Problems check_label_lines(const Controls& c);
// Every text that each label shows, measured in MS Sans Serif 8 pt (which
// must be the bitmap font), wraps into its lines within the label's width,
// and the labels shown now draw in that font, inside their rectangles.
Problems check_label_fit(const Controls& c);

// From a press of Install until a box shows: every status text seen with its
// fill width is one of the sequence's progress points, in their order.
void watch_progress(const Target& t, const Controls& c);

// Everything a user could see change in the window, as one comparable text.
std::wstring snapshot(const Controls& c);

// Retries a check until it passes or the timeout ends; then fails with the
// last differences seen.
template <typename F> void eventually(const std::wstring& what, F check) {
    DWORD start = GetTickCount();
    for (;;) {
        Problems p = check();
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

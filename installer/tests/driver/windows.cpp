// The installer's window: found, its controls found by their IDs, and the
// states it shows checked: its frame, the focus and each control's text,
// enabling and visibility in the Ready, Failed and Installed states.
#include "installer_ui.h"

#include "window/controls.h"
#include "measures.h"

#include <cstdlib>
#include <utility>

namespace drv {

// These texts are compared whole and in exact case, so a changed character in the window must be
// changed here too.
static const wchar_t* const caption = L"Glyphane by Zarvik Installer";
static const wchar_t* const info0_text =
    L"The installer will install Glyphane into the following directory:";
static const wchar_t* const info1_text =
    L"Please click \"Install\" to install or \"Cancel\" to exit setup.";
// Both check_failed and check_installed expect this text: the label keeps it once an installation
// has been started.
static const wchar_t* const info1_busy = L"Please wait... Installing";
static const wchar_t* const credit_text = L"Thanks to Quelby for creating this Installer.";
// The trailing blank is part of the expected text, as check_ready compares the whole string.
const wchar_t* const status_start = L"Status: ";

// Returns the first window in the order of top_windows that is neither a dialog nor owned by
// another window, or null when there is none. With visible_only false a window that is still
// hidden is found too.
HWND find_main_window(const target& t, bool visible_only) {
    for (HWND w : top_windows(t.pid)) {
        // #32770 is the system's dialog class, which message boxes have. The class test drops a
        // box shown without an owner; the owner test drops any other window that hangs on the main
        // one.
        if (class_name(w) == L"#32770" || GetWindow(w, GW_OWNER))
            continue;
        if (!visible_only || IsWindowVisible(w))
            return w;
    }
    return nullptr;
}

// Polls until the window is visible, so the result is never null: each other way out goes through
// fail, which does not return. An exit of the process or a message box ends the wait at once
// instead of using up the timeout.
HWND wait_main_window(const target& t) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = find_main_window(t, true))
            return w;
        DWORD code = 0;
        if (has_exited(t, &code))
            fail(L"expected the installer window, saw the installer exit with code " +
                 std::to_wstring(code));
        if (HWND box = visible_box(t))
            fail(L"expected the installer window, saw a message box " + quoted(window_text(box)) +
                 L": " + quoted(read_box(box).text));
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 it is 0x200, or 512 ms.
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected the installer window to be shown, saw none within " +
                 std::to_wstring(timeout_ms()) + L" ms");
        pump_briefly();
    }
}

// Fills the struct that the checks below work on. They use its handles without testing them for
// null, which holds because a single missing control already ends the run here.
controls find_controls(HWND main) {
    controls c;
    c.main = main;
    c.lblInfo0 = GetDlgItem(main, ID_LBLINFO0);
    c.txtDir = GetDlgItem(main, ID_TXTDIR);
    c.lblInfo1 = GetDlgItem(main, ID_LBLINFO1);
    c.picture1 = GetDlgItem(main, ID_PICTURE1);
    // GetDlgItem searches direct children only, and Shape2 lies inside Picture1. Without Picture1
    // both are reported as missing.
    c.shape2 = c.picture1 ? GetDlgItem(c.picture1, ID_SHAPE2) : nullptr;
    c.lblStatus = GetDlgItem(main, ID_LBLSTATUS);
    c.line1 = GetDlgItem(main, ID_LINE1);
    c.line2 = GetDlgItem(main, ID_LINE2);
    c.label1 = GetDlgItem(main, ID_LABEL1);
    c.cmdCancel = GetDlgItem(main, ID_CMDCANCEL);
    c.cmdInstall = GetDlgItem(main, ID_CMDINSTALL);
    // Names are gathered before failing, so that one message lists all that is missing, as in
    // "Line1, Line2".
    std::wstring missing;
    const std::pair<HWND, const wchar_t*> need[] = {
        {c.lblInfo0, L"lblInfo(0)"}, {c.txtDir, L"txtDir"},        {c.lblInfo1, L"lblInfo(1)"},
        {c.picture1, L"Picture1"},   {c.shape2, L"Shape2"},        {c.lblStatus, L"lblStatus"},
        {c.line1, L"Line1"},         {c.line2, L"Line2"},          {c.label1, L"Label1"},
        {c.cmdCancel, L"cmdCancel"}, {c.cmdInstall, L"cmdInstall"}};
    for (const auto& n : need)
        if (!n.first)
            missing += std::wstring(missing.empty() ? L"" : L", ") + n.second;
    if (!missing.empty()) {
        std::wstring seen;
        // An Edit is listed with an empty text whatever it holds, so "" there does not mean that
        // the box is empty. Shape2 does not show up in this list, being no direct child.
        for (HWND w : children(main))
            seen += L"\n  id " + std::to_wstring(GetDlgCtrlID(w)) + L" " + class_name(w) + L" " +
                    quoted(is_class(w, L"Edit") ? L"" : window_text(w));
        fail(L"expected every control of the window, missing " + missing + L"; children seen:" +
             seen);
    }
    return c;
}

// Collects every mismatch instead of stopping at the first; an empty result means that the frame
// is as expected. The other checks report in the same way.
problems check_frame(const controls& c) {
    problems p;
    std::wstring text = window_text(c.main);
    if (text != caption)
        p.push_back(L"caption: expected " + quoted(caption) + L", saw " + quoted(text));
    LONG style = GetWindowLongW(c.main, GWL_STYLE);
    const std::pair<LONG, const wchar_t*> want[] = {{WS_CAPTION, L"WS_CAPTION"},
                                                    {WS_SYSMENU, L"WS_SYSMENU"},
                                                    {WS_MINIMIZEBOX, L"WS_MINIMIZEBOX"}};
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A plain non-zero test would accept a
    // window that has just one of them, hence the comparison with the full mask.
    for (const auto& w : want)
        if ((style & w.first) != w.first)
            p.push_back(std::wstring(L"style: expected ") + w.second + L", saw it missing");
    const std::pair<LONG, const wchar_t*> unwanted[] = {{WS_MAXIMIZEBOX, L"WS_MAXIMIZEBOX"},
                                                        {WS_THICKFRAME, L"WS_THICKFRAME"}};
    for (const auto& w : unwanted)
        if (style & w.first)
            p.push_back(std::wstring(L"style: expected no ") + w.second + L", saw it set");
    RECT cr{};
    GetClientRect(c.main, &cr);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    if (!px_matches(cr.right, 4575) || !px_matches(cr.bottom, 2535))
        p.push_back(L"client size: expected " + px_of(4575) + L" x " + px_of(2535) + L", saw " +
                    std::to_wstring(cr.right) + L" x " + std::to_wstring(cr.bottom));
    RECT wr{};
    GetWindowRect(c.main, &wr);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Centred on the whole primary screen, taskbar included, by the outer size of the window. A
    // width of 311 on a screen of 1024 gives 713 / 2 = 356; the true middle is 356.5, so one pixel
    // either way is accepted.
    int want_x = (sw - (wr.right - wr.left)) / 2, want_y = (sh - (wr.bottom - wr.top)) / 2;
    if (std::abs(wr.left - want_x) > 1 || std::abs(wr.top - want_y) > 1)
        p.push_back(L"position: expected centred at " + std::to_wstring(want_x) + L"," +
                    std::to_wstring(want_y) + L" on a " + std::to_wstring(sw) + L"x" +
                    std::to_wstring(sh) + L" screen, saw " + std::to_wstring(wr.left) + L"," +
                    std::to_wstring(wr.top));
    return p;
}

// The focus belongs to a thread's input state, and GetFocus would answer for the driver's own
// thread. So the thread that owns the main window is asked. name serves the message only; the
// comparison is by handle.
problems check_focus(const controls& c, HWND expected, const wchar_t* name) {
    GUITHREADINFO gti{};
    // GetGUIThreadInfo fails unless the size is set first.
    gti.cbSize = sizeof gti;
    GetGUIThreadInfo(GetWindowThreadProcessId(c.main, nullptr), &gti);
    if (gti.hwndFocus == expected)
        return {};
    return {std::wstring(L"focus: expected ") + name + L", saw " +
            (gti.hwndFocus
                 ? class_name(gti.hwndFocus) + L" " +
                       quoted(is_class(gti.hwndFocus, L"Edit") ? L"" : window_text(gti.hwndFocus))
                 : L"nothing")};
}

// One expected control. The pointer to member lets a table name a control without its handle;
// check_states looks the handle up in the controls it is given.
struct state_row {
    const wchar_t* name;
    HWND controls::*control;
    std::wstring text;
    bool enabled, visible;
};

// Compares each row's text, enabling and visibility separately, so one control can add up to three
// problems. Controls without a row are not looked at.
static problems check_states(const controls& c, const std::vector<state_row>& rows) {
    problems p;
    for (const auto& row : rows) {
        HWND w = c.*row.control;
        std::wstring text = window_text(w);
        if (text != row.text)
            p.push_back(std::wstring(row.name) + L" text: expected " + quoted(row.text) +
                        L", saw " + quoted(text));
        // A BOOL is true for any non-zero value, so it is made a bool before the two are compared.
        if (bool(IsWindowEnabled(w)) != row.enabled)
            p.push_back(std::wstring(row.name) + L": expected " +
                        (row.enabled ? L"enabled" : L"disabled") + L", saw " +
                        (row.enabled ? L"disabled" : L"enabled"));
        // IsWindowVisible also needs every parent to be visible: with the main window hidden, all
        // rows that expect a visible control would fail.
        if (bool(IsWindowVisible(w)) != row.visible)
            p.push_back(std::wstring(row.name) + L": expected " +
                        (row.visible ? L"visible" : L"hidden") + L", saw " +
                        (row.visible ? L"hidden" : L"visible"));
    }
    return p;
}

// The window before anything was started. lblStatus is hidden here, yet its text is compared like
// the others.
problems check_ready(const controls& c, const std::wstring& dir) {
    problems p =
        check_states(c, {
                            {L"lblInfo(0)", &controls::lblInfo0, info0_text, true, true},
                            {L"txtDir", &controls::txtDir, dir, true, true},
                            {L"lblInfo(1)", &controls::lblInfo1, info1_text, true, true},
                            {L"lblStatus", &controls::lblStatus, status_start, true, false},
                            {L"Label1", &controls::label1, credit_text, true, true},
                            {L"cmdCancel", &controls::cmdCancel, L"Cancel", true, true},
                            {L"cmdInstall", &controls::cmdInstall, L"Install", true, true},
                        });
    // Picture1 is checked apart from the table because a row would compare its text as well.
    if (IsWindowEnabled(c.picture1) || !IsWindowVisible(c.picture1))
        p.push_back(L"Picture1: expected visible and disabled, saw it otherwise");
    return p;
}

// The window after a failed attempt: the directory and its label stay disabled while both buttons
// can be used again. status is the label's whole text, any prefix included. Of Picture1 only the
// disabling is checked.
problems check_failed(const controls& c, const std::wstring& dir, const std::wstring& status) {
    problems p = check_states(c, {
                                     {L"lblInfo(0)", &controls::lblInfo0, info0_text, false, true},
                                     {L"txtDir", &controls::txtDir, dir, false, true},
                                     {L"lblInfo(1)", &controls::lblInfo1, info1_busy, true, true},
                                     {L"lblStatus", &controls::lblStatus, status, true, true},
                                     {L"Label1", &controls::label1, credit_text, true, true},
                                     {L"cmdCancel", &controls::cmdCancel, L"Cancel", true, true},
                                     {L"cmdInstall", &controls::cmdInstall, L"Install", true, true},
                                 });
    if (IsWindowEnabled(c.picture1))
        p.push_back(L"Picture1: expected disabled, saw enabled");
    return p;
}

// Unlike after a failure, lblInfo(1) is disabled too. The buttons, Label1 and Picture1 are not
// checked here.
problems check_installed(const controls& c, const std::wstring& dir) {
    problems p = check_states(
        c, {
               {L"lblInfo(0)", &controls::lblInfo0, info0_text, false, true},
               {L"txtDir", &controls::txtDir, dir, false, true},
               {L"lblInfo(1)", &controls::lblInfo1, info1_busy, false, true},
               {L"lblStatus", &controls::lblStatus, L"Status: Install Complete.", true, true},
           });
    // Only the width counts; where Shape2 stands within Picture1 is not compared.
    RECT r = rect_in_parent(c.shape2);
    if (!px_matches(r.right - r.left, 4290))
        p.push_back(L"Shape2 width: expected " + px_of(4290) + L", saw " +
                    std::to_wstring(r.right - r.left));
    return p;
}

// One line for each direct child in z-order, then one for the window, so two snapshots differ if a
// text, place, state or the order changed. Children are placed relative to the window, so moving
// the window alters the last line alone. Shape2, a grandchild, is not covered.
std::wstring snapshot(const controls& c) {
    std::wstring s;
    for (HWND w : children(c.main)) {
        RECT r = rect_in_parent(w);
        s += class_name(w) + L" " + quoted(window_text(w)) + L" " + rect_text(r) +
             (IsWindowEnabled(w) ? L" enabled" : L" disabled") +
             (IsWindowVisible(w) ? L" visible" : L" hidden") + L"\n";
    }
    RECT wr{};
    GetWindowRect(c.main, &wr);
    return s + L"window " + quoted(window_text(c.main)) + L" " + rect_text(wr) + L"\n";
}

} // namespace drv

/*
 * Drives and checks the installer's user interface from outside its process, through window
 * handles, messages and pixels read from the screen. wait_box turns a message box into a Box,
 * which expect_box and expect_error_box compare with the expected wording and press answers;
 * wait_main_window yields the window from which find_controls fills the Controls that the checks
 * take. The check functions return a list of differences, empty when all is as expected, while the
 * waiting, finding and pressing functions call fail, and the code after such a call relies on it
 * not returning. Sizes are given in twips and compared in pixels through px_matches. Checks that
 * read the screen need the window visible and uncovered.
 */
#include "installer_ui.h"

#include "controls.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace drv {

// expect_box compares titles and texts whole, so in these strings the \r\n breaks and the
// punctuation count as much as the words.
const wchar_t* const startup_title = L"Glyphane installer";
const wchar_t* const startup_text =
    L"This will install Glyphane by Zarvik.\r\nDo you want to continue?";
const wchar_t* const cancel_text =
    L"This will abort the installation of Glyphane plugin\r\nDo really want to quit?";
const wchar_t* const success_title = L"Success!";
const wchar_t* const success_text =
    L"Installed successfully!\r\nPlease close all the conversation windows and reopen them to "
    L"have your plugin list updated...";

const wchar_t* const remove_text =
    L"This will remove Glyphane by Zarvik.\r\nDo you want to continue?";
const wchar_t* const removed_text =
    L"Removed successfully!\r\nPlease close all the conversation windows and reopen them to "
    L"have your plugin list updated...";
const wchar_t* const nothing_text =
    L"Glyphane by Zarvik is not installed.\r\nThere was nothing to remove.";
// The non-zero exit codes listed here are the Windows system error codes with the same meanings,
// such as 1602 for ERROR_INSTALL_USEREXIT and 87 for ERROR_INVALID_PARAMETER.
const wchar_t* const switches_text = L"Installer.exe [/uninstall] [/S] [/log FILE]\r\n"
                                     L"\r\n"
                                     L"No switch: install Glyphane by Zarvik.\r\n"
                                     L"/uninstall: remove it.\r\n"
                                     L"/S: silently, with no window and no box.\r\n"
                                     L"/log FILE: add a record of the run to FILE.\r\n"
                                     L"/?: show this text.\r\n"
                                     L"Switches may be in any case, and - may stand for /.\r\n"
                                     L"\r\n"
                                     L"Exit codes:\r\n"
                                     L"0: success\r\n"
                                     L"1602: cancelled by the user\r\n"
                                     L"1603: failed\r\n"
                                     L"1618: another installer of this plug-in is running\r\n"
                                     L"87: an unknown switch";
const wchar_t* const busy_text = L"Another installer of Glyphane by Zarvik is running.\r\nPlease "
                                 L"wait until it has finished, then try again.";

static const wchar_t* const caption = L"Glyphane by Zarvik Installer";
static const wchar_t* const info0_text =
    L"The installer will install Glyphane into the following directory:";
static const wchar_t* const info1_text =
    L"Please click \"Install\" to install or \"Cancel\" to exit setup.";
// Stays in lblInfo(1) when the sequence is over: check_failed expects it enabled and
// check_installed expects it disabled.
static const wchar_t* const info1_busy = L"Please wait... Installing";
static const wchar_t* const credit_text = L"Thanks to Quelby for creating this Installer.";
// With nothing after the blank this is the text before the first step. check_ready expects it in
// the hidden label, and watch_progress skips samples that still show it.
static const wchar_t* const status_start = L"Status: ";

// Window class names are case-insensitive in Windows, so "STATIC" and "Static" have to count as
// the same class.
static bool is_class(HWND w, const wchar_t* name) {
    return _wcsicmp(class_name(w).c_str(), name) == 0;
}

// Drops the & that marks a mnemonic and keeps the character after it, so "&Yes" becomes "Yes" and
// "A && B" becomes "A & B". A single & at the very end has nothing to mark and is kept.
static std::wstring strip_mnemonic(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// Serves the failure messages only; expect_box compares the vectors themselves, so a comma inside
// a label cannot make two different lists look equal.
static std::wstring join(const std::vector<std::wstring>& v) {
    std::wstring out;
    for (const auto& s : v)
        out += (out.empty() ? L"" : L",") + s;
    return out;
}

// Which of the system's message-box icons the box shows: its icon control
// is read off the screen and compared with each icon drawn here the same way
// on the same background. Empty when none matches.
static std::wstring shown_icon(HWND box) {
    // The icon is looked up by style, not by id. If several visible icon statics exist, the last
    // one that children lists is used.
    HWND icon = nullptr;
    for (HWND c : children(box))
        if (is_class(c, L"Static") && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(c))
            icon = c;
    if (!icon)
        return L"";
    RECT r{};
    GetWindowRect(icon, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return L"";
    HDC screen = GetDC(nullptr);
    HDC shot = CreateCompatibleDC(screen), drawn = CreateCompatibleDC(screen);
    // Made from the screen's context on purpose: a new memory context holds a 1x1 monochrome
    // bitmap, and a bitmap compatible with that would be monochrome too, losing the colours to
    // compare.
    HBITMAP shot_bmp = CreateCompatibleBitmap(screen, w, h);
    HBITMAP drawn_bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old_shot = SelectObject(shot, shot_bmp), old_drawn = SelectObject(drawn, drawn_bmp);
    // The screen is copied once, so all candidates are compared with the same picture even if the
    // box repaints or gets covered meanwhile.
    BitBlt(shot, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // Taken one pixel left of the icon, where the box's own background shows. The candidates are
    // drawn over this colour, so that their transparent parts match the screenshot; it must be
    // read before the screen context is released.
    COLORREF background = GetPixel(screen, r.left - 1, r.top);
    ReleaseDC(nullptr, screen);
    const std::pair<LPCWSTR, const wchar_t*> icons[] = {{IDI_QUESTION, L"question"},
                                                        {IDI_INFORMATION, L"information"},
                                                        {IDI_EXCLAMATION, L"exclamation"},
                                                        {IDI_HAND, L"stop"}};
    std::wstring best;
    int best_same = 0;
    HBRUSH brush = CreateSolidBrush(background);
    for (const auto& candidate : icons) {
        RECT all{0, 0, w, h};
        // Wipes the previous candidate, which would otherwise show through the transparent parts
        // of the next one. The icons from LoadIconW are shared system icons and are not destroyed
        // here.
        FillRect(drawn, &all, brush);
        DrawIconEx(drawn, 0, 0, LoadIconW(nullptr, candidate.first), w, h, 0, nullptr, DI_NORMAL);
        int same = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                same += GetPixel(shot, x, y) == GetPixel(drawn, x, y);
        // Only a strictly better count replaces the best one, so on a tie the earlier entry of the
        // table stays.
        if (same > best_same) {
            best_same = same;
            best = candidate.second;
        }
    }
    DeleteObject(brush);
    // A bitmap cannot be deleted while it is selected into a context, so the original ones go back
    // in first.
    SelectObject(shot, old_shot);
    SelectObject(drawn, old_drawn);
    DeleteObject(shot_bmp);
    DeleteObject(drawn_bmp);
    DeleteDC(shot);
    DeleteDC(drawn);
    // At least 95 percent of the pixels must agree, which leaves room for small drawing
    // differences. For a 32x32 icon that is 973 of 1024: 97300 reaches 97280, while 972 gives only
    // 97200.
    return best_same * 100 >= w * h * 95 ? best : L"";
}

// Takes a copy of what the box shows at this moment. The strings do not follow later changes, but
// the window handles stay in the Box, for shown_icon to read the icon and for press to click.
static Box read_box(HWND hwnd) {
    Box b;
    b.hwnd = hwnd;
    b.title = window_text(hwnd);
    // The system's message box keeps its text in the static with this id. If there is no such
    // control, the text stays empty and the comparison in expect_box reports it.
    HWND text = GetDlgItem(hwnd, 0xFFFF);
    if (text)
        b.text = window_text(text);
    // Hidden buttons are left out. The order in which children lists the rest is kept, and it
    // matters because expect_box compares the labels as an ordered list.
    for (HWND c : children(hwnd)) {
        if (_wcsicmp(class_name(c).c_str(), L"Button") != 0 || !IsWindowVisible(c))
            continue;
        b.buttons.push_back({strip_mnemonic(window_text(c)), c, GetDlgCtrlID(c)});
    }
    // Sent with a timeout so that a hung box cannot block the driver for good. The answer holds
    // DC_HASDEFID in its high word and the default button's id in its low word; without that flag
    // the low word means nothing.
    DWORD_PTR def = 0;
    if (SendMessageTimeoutW(hwnd, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &def) &&
        HIWORD(def) == DC_HASDEFID)
        for (const auto& btn : b.buttons)
            if (btn.id == LOWORD(def))
                b.default_button = btn.text;
    // Wine's message box answers DM_GETDEFID with nothing; its default
    // button still carries the style that Enter goes by.
    if (b.default_button.empty())
        for (const auto& btn : b.buttons)
            if ((GetWindowLongW(btn.hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                b.default_button += (b.default_button.empty() ? L"" : L",") + btn.text;
    return b;
}

// #32770 is the system's dialog class, which message boxes use. Any visible top-level dialog of
// the process counts, and the first one found is returned.
static HWND visible_box(const Target& t) {
    for (HWND w : top_windows(t.pid))
        if (class_name(w) == L"#32770" && IsWindowVisible(w))
            return w;
    return nullptr;
}

// Polls until a box appears, the installer exits or the time runs out. The box is looked for first
// on each round, so one that is already up is returned before the exit and the time limit are
// considered.
Box wait_box(const Target& t, const std::wstring& waiting_for) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = visible_box(t)) {
            // A box that has just appeared may not have its text yet.
            Sleep(50);
            return read_box(w);
        }
        DWORD code = 0;
        if (has_exited(t, &code))
            fail(L"expected " + waiting_for + L", saw the installer exit with code " +
                 std::to_wstring(code));
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32 ms. The other wait loops here count their time the same way.
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected " + waiting_for + L", saw no message box within " +
                 std::to_wstring(timeout_ms()) + L" ms");
        pump_briefly();
    }
}

// Collects every difference before it fails, so that one run shows all that is wrong with a box.
// Title, text, button labels with their order, default button and icon must all match exactly.
void expect_box(const Box& box, const std::wstring& title, const std::wstring& text,
                const std::vector<std::wstring>& buttons, const std::wstring& default_button,
                const std::wstring& icon) {
    Problems p;
    // The icon shows once the box has painted itself.
    std::wstring seen_icon;
    // Reads the icon again for up to 3 seconds and stops as soon as it matches. When the time is
    // up, seen_icon holds the last reading, which goes into the message.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 3000; pump_briefly())
        if ((seen_icon = shown_icon(box.hwnd)) == icon)
            break;
    if (seen_icon != icon)
        p.push_back(L"icon: expected " + icon + L", saw " +
                    (seen_icon.empty() ? L"none of the system's" : seen_icon));
    if (box.title != title)
        p.push_back(L"title: expected " + quoted(title) + L", saw " + quoted(box.title));
    if (box.text != text)
        p.push_back(L"text: expected " + quoted(text) + L", saw " + quoted(box.text));
    std::vector<std::wstring> seen;
    for (const auto& b : box.buttons)
        seen.push_back(b.text);
    if (seen != buttons)
        p.push_back(L"buttons: expected " + join(buttons) + L", saw " + join(seen));
    if (box.default_button != default_button)
        p.push_back(L"default button: expected " + default_button + L", saw " +
                    (box.default_button.empty() ? L"none" : box.default_button));
    if (!p.empty()) {
        std::wstring all = L"message box " + quoted(title) + L":";
        for (const auto& line : p)
            all += L"\n  " + line;
        fail(all);
    }
}

// Checks an error box whose number and description are not known beforehand and hands both back.
// The text must be head, number, middle, description and tail in this order. Both pointers are
// written without a test for null, and only after the whole text has matched.
void expect_error_box(const Box& box, std::wstring* number, std::wstring* description,
                      bool removal) {
    const std::wstring head = removal ? L"There was an error while removing Glyphane!\r\nThe error "
                                        L"number is "
                                      : L"There was an error while installing Glyphane!\r\nThe "
                                        L"error number is ";
    static const std::wstring middle = L" and the error description is ";
    const std::wstring tail =
        std::wstring(removal ? L"\r\nThe best thing you could do is to close MSN Messenger and "
                               L"run the removal again."
                             : L"\r\nThe best thing you could do is to close MSN Messenger and "
                               L"if you already had the plugin delete it.") +
        L"\r\nPlease tell Zarvik about this error.";
    // The box's own text is passed as the expected one, so this call checks only the title, the
    // button, the default and the icon. The text is taken apart below.
    expect_box(box, L"Error!", box.text, {L"OK"}, L"OK", L"exclamation");
    const std::wstring& s = box.text;
    // The length is tested first: it keeps the head and the tail from overlapping, and it keeps
    // the unsigned subtraction of the tail's size from wrapping around.
    bool ok = s.size() >= head.size() + tail.size() && s.compare(0, head.size(), head) == 0 &&
              s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    size_t digits_end = head.size();
    if (ok) {
        // Accepts one optional minus sign and then digits. For "-53 and the error description is
        // X", digits_end stops 3 characters after the head, and the number handed back is "-53".
        if (digits_end < s.size() && s[digits_end] == L'-')
            ++digits_end;
        size_t first_digit = digits_end;
        while (digits_end < s.size() && iswdigit(s[digits_end]))
            ++digits_end;
        // Needs at least one digit, so a lone minus fails. The middle part must follow at once and
        // end no later than where the tail begins; an empty description is accepted.
        ok = digits_end > first_digit && s.compare(digits_end, middle.size(), middle) == 0 &&
             digits_end + middle.size() <= s.size() - tail.size();
    }
    if (!ok)
        fail(L"error box: expected " +
             quoted(head + L"<number>" + middle + L"<description>" + tail) + L", saw " + quoted(s));
    *number = s.substr(head.size(), digits_end - head.size());
    size_t d = digits_end + middle.size();
    *description = s.substr(d, s.size() - tail.size() - d);
}

// Clicks the button with this label, written without its mnemonic &, and returns only when the box
// is gone or hidden. A wait that follows therefore does not pick up the box just answered.
void press(const Box& box, const std::wstring& button) {
    const BoxButton* target = nullptr;
    for (const auto& b : box.buttons)
        if (b.text == button)
            target = &b;
    if (!target) {
        std::vector<std::wstring> seen;
        for (const auto& b : box.buttons)
            seen.push_back(b.text);
        fail(L"expected a button " + button + L" in box " + quoted(box.title) + L", saw " +
             join(seen));
    }
    // Posted, never sent: the box's owner blocks in whatever the press starts.
    PostMessageW(target->hwnd, BM_CLICK, 0, 0);
    DWORD start = GetTickCount();
    // Hiding counts as closing, since the handle may live on for a while after the box has left
    // the screen. What the press sets off in the installer may still be running when this returns.
    while (IsWindow(box.hwnd) && IsWindowVisible(box.hwnd)) {
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected box " + quoted(box.title) + L" to close after " + button +
                 L", saw it stay");
        pump_briefly();
    }
}

// Takes the first top-level window of the process that is neither a dialog nor owned by another
// window. With visible_only false it also finds a window that exists but has not been shown.
HWND find_main_window(const Target& t, bool visible_only) {
    for (HWND w : top_windows(t.pid)) {
        if (class_name(w) == L"#32770" || GetWindow(w, GW_OWNER))
            continue;
        if (!visible_only || IsWindowVisible(w))
            return w;
    }
    return nullptr;
}

// Waits for the main window to be visible. Boxes that come before it must have been answered
// first, because a box found here while there is no window ends the wait with a failure.
HWND wait_main_window(const Target& t) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = find_main_window(t, true))
            return w;
        DWORD code = 0;
        if (has_exited(t, &code))
            fail(L"expected the installer window, saw the installer exit with code " +
                 std::to_wstring(code));
        // Failing at once puts the box's text into the message, instead of a plain timeout much
        // later.
        if (HWND box = visible_box(t))
            fail(L"expected the installer window, saw a message box " + quoted(window_text(box)) +
                 L": " + quoted(read_box(box).text));
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected the installer window to be shown, saw none within " +
                 std::to_wstring(timeout_ms()) + L" ms");
        pump_briefly();
    }
}

// Looks up each control by its id and fails with the names of all that are missing, so the checks
// can use the handles without testing them for null.
Controls find_controls(HWND main) {
    Controls c;
    c.main = main;
    c.lblInfo0 = GetDlgItem(main, ID_LBLINFO0);
    c.txtDir = GetDlgItem(main, ID_TXTDIR);
    c.lblInfo1 = GetDlgItem(main, ID_LBLINFO1);
    c.picture1 = GetDlgItem(main, ID_PICTURE1);
    // Shape2 is a child of Picture1 and not of the window, and GetDlgItem finds direct children
    // only. Without Picture1 it is reported missing too.
    c.shape2 = c.picture1 ? GetDlgItem(c.picture1, ID_SHAPE2) : nullptr;
    c.lblStatus = GetDlgItem(main, ID_LBLSTATUS);
    c.line1 = GetDlgItem(main, ID_LINE1);
    c.line2 = GetDlgItem(main, ID_LINE2);
    c.label1 = GetDlgItem(main, ID_LABEL1);
    c.cmdCancel = GetDlgItem(main, ID_CMDCANCEL);
    c.cmdInstall = GetDlgItem(main, ID_CMDINSTALL);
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
        for (HWND w : children(main))
            seen += L"\n  id " + std::to_wstring(GetDlgCtrlID(w)) + L" " + class_name(w) + L" " +
                    quoted(is_class(w, L"Edit") ? L"" : window_text(w));
        fail(L"expected every control of the window, missing " + missing + L"; children seen:" +
             seen);
    }
    return c;
}

// Pixels are twips * dpi / 1440, because an inch has 1440 twips. The horizontal value serves for
// heights as well.
static int dpi() {
    HDC dc = GetDC(nullptr);
    int d = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return d;
}

// A length in twips shown in whole pixels: either neighbour of the exact value.
static bool px_matches(int px, int twips) {
    // Compares in units of 1/1440 px to avoid rounding. At 96 dpi, 350 twips are 23.33 px: 23 is
    // 480 units off and 24 is 960, so both pass, while 22 and 25 do not. When the exact value is
    // whole, its neighbours are exactly 1440 off and fail.
    return std::abs(px * 1440 - twips * dpi()) < 1440;
}

// Names the same pixel values that px_matches accepts, for the messages: at 96 dpi, 350 twips give
// "23 or 24" and 255 twips give "17". The + 1 is right only for lengths that are not negative.
static std::wstring px_of(int twips) {
    int n = twips * dpi();
    std::wstring s = std::to_wstring(n / 1440);
    if (n % 1440)
        s += L" or " + std::to_wstring(n / 1440 + 1);
    return s;
}

// Writes position and size, not the right and bottom edges: {8, 32, 297, 51} becomes "8,32
// 289x19".
static std::wstring rect_text(const RECT& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top);
}

// Checks the window itself: caption, style bits, client size and position. It has to run before
// anything moves the window, since the position must still be the centred one.
Problems check_frame(const Controls& c) {
    Problems p;
    std::wstring text = window_text(c.main);
    if (text != caption)
        p.push_back(L"caption: expected " + quoted(caption) + L", saw " + quoted(text));
    LONG style = GetWindowLongW(c.main, GWL_STYLE);
    const std::pair<LONG, const wchar_t*> want[] = {{WS_CAPTION, L"WS_CAPTION"},
                                                    {WS_SYSMENU, L"WS_SYSMENU"},
                                                    {WS_MINIMIZEBOX, L"WS_MINIMIZEBOX"}};
    for (const auto& w : want)
        if ((style & w.first) != w.first)
            p.push_back(std::wstring(L"style: expected ") + w.second + L", saw it missing");
    const std::pair<LONG, const wchar_t*> unwanted[] = {{WS_MAXIMIZEBOX, L"WS_MAXIMIZEBOX"},
                                                        {WS_THICKFRAME, L"WS_THICKFRAME"}};
    for (const auto& w : unwanted)
        if (style & w.first)
            p.push_back(std::wstring(L"style: expected no ") + w.second + L", saw it set");
    RECT cr{};
    // The client area is measured, as the outer size depends on the system's border and caption
    // widths. At 96 dpi 4575 x 2535 twips are 305 x 169 px.
    GetClientRect(c.main, &cr);
    if (!px_matches(cr.right, 4575) || !px_matches(cr.bottom, 2535))
        p.push_back(L"client size: expected " + px_of(4575) + L" x " + px_of(2535) + L", saw " +
                    std::to_wstring(cr.right) + L" x " + std::to_wstring(cr.bottom));
    RECT wr{};
    GetWindowRect(c.main, &wr);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Centred on the whole primary screen, not on the work area without the taskbar. One pixel of
    // difference is allowed for halving: a 311 px window on a 1024 px screen has its exact place
    // at 356.5, and 355 to 357 pass.
    int want_x = (sw - (wr.right - wr.left)) / 2, want_y = (sh - (wr.bottom - wr.top)) / 2;
    if (std::abs(wr.left - want_x) > 1 || std::abs(wr.top - want_y) > 1)
        p.push_back(L"position: expected centred at " + std::to_wstring(want_x) + L"," +
                    std::to_wstring(want_y) + L" on a " + std::to_wstring(sw) + L"x" +
                    std::to_wstring(sh) + L" screen, saw " + std::to_wstring(wr.left) + L"," +
                    std::to_wstring(wr.top));
    return p;
}

// An expected place in twips, relative to the control's parent. The control is a pointer to a
// member of Controls, so that a constant table can be applied to the handles of any window.
struct Place {
    const wchar_t* name;
    HWND Controls::*control;
    int left, top, width, height;
};

// Shape2 and the two lines are not in this table because check_layout holds them to stricter
// rules, such as an exact left edge of 0.
static const Place places[] = {
    {L"lblInfo(0)", &Controls::lblInfo0, 120, 120, 4335, 255},
    {L"txtDir", &Controls::txtDir, 120, 480, 4335, 285},
    {L"lblInfo(1)", &Controls::lblInfo1, 120, 960, 4335, 255},
    {L"Picture1", &Controls::picture1, 120, 1200, 4335, 350},
    {L"lblStatus", &Controls::lblStatus, 120, 1730, 4215, 255},
    {L"Label1", &Controls::label1, 0, 2160, 2295, 375},
    {L"cmdCancel", &Controls::cmdCancel, 2400, 2160, 975, 315},
    {L"cmdInstall", &Controls::cmdInstall, 3480, 2160, 975, 315},
};

Problems check_layout(const Controls& c) {
    Problems p;
    for (const auto& pl : places) {
        RECT r = rect_in_parent(c.*pl.control);
        // Each of the four values may round on its own, so the width is compared as such and not
        // through the right edge, which would add the rounding of the left one.
        if (!px_matches(r.left, pl.left) || !px_matches(r.top, pl.top) ||
            !px_matches(r.right - r.left, pl.width) || !px_matches(r.bottom - r.top, pl.height))
            p.push_back(std::wstring(pl.name) + L": expected " + px_of(pl.left) + L"," +
                        px_of(pl.top) + L" " + px_of(pl.width) + L"x" + px_of(pl.height) +
                        L", saw " + rect_text(r));
    }
    for (HWND label : {c.lblInfo0, c.lblInfo1, c.lblStatus, c.label1}) {
        // The static types up to SS_RIGHT are left, centred and right-aligned text, which wrap at
        // words. Higher types are icons, frames or text that does not wrap.
        LONG type = GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK;
        if (!is_class(label, L"Static") || type > SS_RIGHT)
            p.push_back(L"label " + quoted(window_text(label)) +
                        L": expected a word-wrapping static, saw class " + class_name(label) +
                        L" type " + std::to_wstring(type));
    }
    LONG edit = GetWindowLongW(c.txtDir, GWL_STYLE);
    if (edit & (ES_MULTILINE | ES_READONLY))
        p.push_back(L"txtDir: expected a single-line editable text box, saw style " +
                    std::to_wstring(edit));
    for (HWND b : {c.cmdInstall, c.cmdCancel})
        if (!(GetWindowLongW(b, GWL_STYLE) & WS_TABSTOP))
            p.push_back(L"button " + quoted(window_text(b)) + L": expected WS_TABSTOP");
    LONG frame_style = GetWindowLongW(c.picture1, GWL_STYLE);
    LONG frame_ex = GetWindowLongW(c.picture1, GWL_EXSTYLE);
    // The border may come from either extended style on any class. SS_SUNKEN counts only for a
    // Static, since the same bit has other meanings in other classes.
    bool sunken = (frame_ex & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) ||
                  (is_class(c.picture1, L"Static") && (frame_style & SS_SUNKEN));
    if (!sunken)
        p.push_back(L"Picture1: expected a sunken border, saw style " +
                    std::to_wstring(frame_style) + L" ex-style " + std::to_wstring(frame_ex));
    // The width is not checked here because it changes with the progress; check_fill compares it.
    // 330 twips are 22 px at 96 dpi.
    RECT fill = rect_in_parent(c.shape2);
    if (fill.left != 0 || fill.top != 0 || !px_matches(fill.bottom - fill.top, 330))
        p.push_back(L"Shape2: expected 0,0 and " + px_of(330) + L" high in Picture1, saw " +
                    rect_text(fill));
    // The separator's lines run from the left edge to 4560 of the 4575 wide
    // client area, 20 twips apart; each is one pixel high.
    const std::pair<HWND, int> lines[] = {{c.line1, 2040}, {c.line2, 2060}};
    for (const auto& line : lines) {
        RECT r = rect_in_parent(line.first);
        // The height is compared exactly, not through px_matches, which would let a neighbouring
        // value pass. The tops may round: at 96 dpi Line1 is at 136 and Line2 at 137 or 138.
        if (r.left != 0 || !px_matches(r.top, line.second) || !px_matches(r.right - r.left, 4560) ||
            r.bottom - r.top != 1)
            p.push_back(std::wstring(line.first == c.line1 ? L"Line1" : L"Line2") +
                        L": expected 0," + px_of(line.second) + L" " + px_of(4560) + L"x1, saw " +
                        rect_text(r));
    }
    return p;
}

// Checks three things: where Tab leads, the z-order of the controls and which button is the
// default. GetNextDlgTabItem passes over disabled and hidden controls, so this belongs to the
// ready state, in which txtDir is enabled.
Problems check_tab_order(const Controls& c) {
    Problems p;
    // Labels and the disabled frame take no focus; Tab cycles through the rest.
    const std::pair<HWND, const wchar_t*> cycle[] = {
        {c.txtDir, L"txtDir"}, {c.cmdInstall, L"cmdInstall"}, {c.cmdCancel, L"cmdCancel"}};
    for (size_t i = 0; i < 3; ++i) {
        HWND next = GetNextDlgTabItem(c.main, cycle[i].first, FALSE);
        // The remainder closes the circle: after cmdCancel, at index 2, comes index 0, txtDir. The
        // 3 here and in the loop has to follow the length of the table.
        const auto& want = cycle[(i + 1) % 3];
        if (next != want.first)
            p.push_back(std::wstring(L"Tab from ") + cycle[i].second + L": expected " +
                        want.second + L", saw " + class_name(next) + L" " +
                        quoted(next ? window_text(next) : L""));
    }
    // The tab order of every control, labels included, is the z-order.
    const std::pair<HWND, const wchar_t*> order[] = {
        {c.lblInfo0, L"lblInfo(0)"},   {c.txtDir, L"txtDir"},       {c.lblInfo1, L"lblInfo(1)"},
        {c.cmdInstall, L"cmdInstall"}, {c.cmdCancel, L"cmdCancel"}, {c.label1, L"Label1"},
        {c.lblStatus, L"lblStatus"},   {c.picture1, L"Picture1"}};
    std::vector<HWND> z = children(c.main);
    std::wstring want, seen;
    std::vector<std::pair<size_t, const wchar_t*>> positions;
    for (const auto& o : order) {
        want += std::wstring(want.empty() ? L"" : L" ") + o.second;
        // Only the relative order counts, so the other children, such as the two lines, may stand
        // anywhere between. A control that is not found gets z.size() as its position and sorts to
        // the end, which shows up as a difference.
        positions.push_back({size_t(std::find(z.begin(), z.end(), o.first) - z.begin()), o.second});
    }
    std::stable_sort(positions.begin(), positions.end());
    for (const auto& pos : positions)
        seen += std::wstring(seen.empty() ? L"" : L" ") + pos.second;
    if (want != seen)
        p.push_back(L"tab (z) order: expected " + want + L", saw " + seen);
    // The dialog manager moves the default style to the push button that has the focus, so these
    // types hold only while the focus is not on Cancel.
    LONG install = GetWindowLongW(c.cmdInstall, GWL_STYLE) & BS_TYPEMASK;
    LONG cancel = GetWindowLongW(c.cmdCancel, GWL_STYLE) & BS_TYPEMASK;
    if (install != BS_DEFPUSHBUTTON || cancel != BS_PUSHBUTTON)
        p.push_back(L"default button: expected Install (BS_DEFPUSHBUTTON) and Cancel "
                    L"(BS_PUSHBUTTON), saw types " +
                    std::to_wstring(install) + L" and " + std::to_wstring(cancel));
    return p;
}

// GetFocus reports only on the calling thread's own input queue, so the window's thread is asked
// through GetGUIThreadInfo. It needs cbSize set beforehand; if the call fails, hwndFocus stays
// null and the message says "nothing".
Problems check_focus(const Controls& c, HWND expected, const wchar_t* name) {
    GUITHREADINFO gti{};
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

// The text is a std::wstring rather than a pointer because some rows take theirs from a caller's
// string, such as the directory.
struct StateRow {
    const wchar_t* name;
    HWND Controls::*control;
    std::wstring text;
    bool enabled, visible;
};

// Compares text, enabled and visible separately for each row, so one control can give up to three
// differences. IsWindowVisible also looks at the parents: with the main window hidden, every
// control reads as hidden.
static Problems check_states(const Controls& c, const std::vector<StateRow>& rows) {
    Problems p;
    for (const auto& row : rows) {
        HWND w = c.*row.control;
        std::wstring text = window_text(w);
        if (text != row.text)
            p.push_back(std::wstring(row.name) + L" text: expected " + quoted(row.text) +
                        L", saw " + quoted(text));
        // The system returns any non-zero value for true, so it is reduced to a bool before the
        // comparison.
        if (bool(IsWindowEnabled(w)) != row.enabled)
            p.push_back(std::wstring(row.name) + L": expected " +
                        (row.enabled ? L"enabled" : L"disabled") + L", saw " +
                        (row.enabled ? L"disabled" : L"enabled"));
        if (bool(IsWindowVisible(w)) != row.visible)
            p.push_back(std::wstring(row.name) + L": expected " +
                        (row.visible ? L"visible" : L"hidden") + L", saw " +
                        (row.visible ? L"hidden" : L"visible"));
    }
    return p;
}

// The state before Install is pressed. lblStatus already holds its opening text but is hidden.
// Picture1 is tested apart from the table because each row also compares a text, and none is
// expected of the frame.
Problems check_ready(const Controls& c, const std::wstring& dir) {
    Problems p =
        check_states(c, {
                            {L"lblInfo(0)", &Controls::lblInfo0, info0_text, true, true},
                            {L"txtDir", &Controls::txtDir, dir, true, true},
                            {L"lblInfo(1)", &Controls::lblInfo1, info1_text, true, true},
                            {L"lblStatus", &Controls::lblStatus, status_start, true, false},
                            {L"Label1", &Controls::label1, credit_text, true, true},
                            {L"cmdCancel", &Controls::cmdCancel, L"Cancel", true, true},
                            {L"cmdInstall", &Controls::cmdInstall, L"Install", true, true},
                        });
    if (IsWindowEnabled(c.picture1) || !IsWindowVisible(c.picture1))
        p.push_back(L"Picture1: expected visible and disabled, saw it otherwise");
    return p;
}

// The state after a failed run: the directory stays locked while both buttons can be pressed. The
// status is a parameter because it depends on the step at which the run stopped.
Problems check_failed(const Controls& c, const std::wstring& dir, const std::wstring& status) {
    Problems p = check_states(c, {
                                     {L"lblInfo(0)", &Controls::lblInfo0, info0_text, false, true},
                                     {L"txtDir", &Controls::txtDir, dir, false, true},
                                     {L"lblInfo(1)", &Controls::lblInfo1, info1_busy, true, true},
                                     {L"lblStatus", &Controls::lblStatus, status, true, true},
                                     {L"Label1", &Controls::label1, credit_text, true, true},
                                     {L"cmdCancel", &Controls::cmdCancel, L"Cancel", true, true},
                                     {L"cmdInstall", &Controls::cmdInstall, L"Install", true, true},
                                 });
    if (IsWindowEnabled(c.picture1))
        p.push_back(L"Picture1: expected disabled, saw enabled");
    return p;
}

// The state after a successful run. The buttons are not looked at here. The fill must have the
// width of the last progress point, 4290 twips or 286 px at 96 dpi.
Problems check_installed(const Controls& c, const std::wstring& dir) {
    Problems p = check_states(
        c, {
               {L"lblInfo(0)", &Controls::lblInfo0, info0_text, false, true},
               {L"txtDir", &Controls::txtDir, dir, false, true},
               {L"lblInfo(1)", &Controls::lblInfo1, info1_busy, false, true},
               {L"lblStatus", &Controls::lblStatus, L"Status: Install Complete.", true, true},
           });
    RECT r = rect_in_parent(c.shape2);
    if (!px_matches(r.right - r.left, 4290))
        p.push_back(L"Shape2 width: expected " + px_of(4290) + L", saw " +
                    std::to_wstring(r.right - r.left));
    return p;
}

// A COLORREF keeps red in its lowest byte, so printing it as one number would swap the colours.
// RGB(255, 128, 0) comes out as "#ff8000".
static std::wstring colour_text(COLORREF c) {
    wchar_t buf[32];
    swprintf(buf, 32, L"#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

// Checks the fill twice: the size of the Shape2 window against the twips, and then the coloured
// area that is really on the screen against the size of that window.
Problems check_fill(const Controls& c, int twips) {
    Problems p;
    RECT fill_rect = rect_in_parent(c.shape2);
    int fill_px = fill_rect.right - fill_rect.left;
    if (!px_matches(fill_px, twips))
        p.push_back(L"Shape2 width: expected " + px_of(twips) + L", saw " +
                    std::to_wstring(fill_px));
    // On screen the fill shows its colour from the frame's inner top left
    // corner, as far as the frame's client area lets it.
    RECT client{};
    GetClientRect(c.picture1, &client);
    POINT origin{0, 0};
    ClientToScreen(c.picture1, &origin);
    COLORREF fill = GetSysColor(COLOR_ACTIVECAPTION);
    // Measures along the middle row, away from the frame's upper and lower edges, and stops at the
    // first pixel of another colour.
    int y = origin.y + client.bottom / 2, width = 0;
    while (width < client.right && screen_pixel(origin.x + width, y) == fill)
        ++width;
    // A child is clipped to its parent's client area. At 96 dpi a full fill is 286 px wide, but a
    // 289 px frame with 2 px edges shows only 285, so the smaller value is expected.
    int want = std::min<int>(fill_px, client.right);
    if (std::abs(width - want) > 0)
        p.push_back(L"fill on screen: expected " + std::to_wstring(want) + L" px of " +
                    colour_text(fill) + L" (COLOR_ACTIVECAPTION), saw " + std::to_wstring(width) +
                    L" px, then " + colour_text(screen_pixel(origin.x + width, y)));
    // The height is measured in the first column, which holds the fill colour only if there is a
    // fill at all; with no width there is nothing to measure.
    if (width > 0) {
        int height = 0;
        while (height < client.bottom && screen_pixel(origin.x, origin.y + height) == fill)
            ++height;
        int want_h = std::min<int>(client.bottom, fill_rect.bottom - fill_rect.top);
        if (height != want_h)
            p.push_back(L"fill on screen: expected " + std::to_wstring(want_h) +
                        L" px high from the top, saw " + std::to_wstring(height));
    }
    return p;
}

// Looks for the separator as drawn, whereas check_layout tests only the windows' rectangles. A
// line that has the right place but the wrong colour, or that something covers, fails here.
Problems check_lines(const Controls& c) {
    Problems p;
    POINT origin{0, 0};
    ClientToScreen(c.main, &origin);
    struct Line {
        const wchar_t* name;
        int y_twips;
        COLORREF colour;
    };
    const Line lines[] = {{L"Line1", 2040, GetSysColor(COLOR_BTNSHADOW)},
                          {L"Line2", 2060, RGB(255, 255, 255)}};
    // The division rounds down, so the scan does not go past the line's exact end. At 96 dpi it
    // covers the 304 columns 0 to 303, and one pixel of another colour breaks the line.
    int end = 4560 * dpi() / 1440;
    for (const auto& line : lines) {
        int exact = line.y_twips * dpi();
        bool found = false;
        std::wstring seen;
        // A position between two pixels may have been rounded either way, so the rows below and
        // above the exact value are both tried; seen gathers where each one broke off.
        for (int y : {exact / 1440, (exact + 1439) / 1440}) {
            int x = 0;
            while (x < end && screen_pixel(origin.x + x, origin.y + y) == line.colour)
                ++x;
            if (x == end)
                found = true;
            else
                seen += L" row " + std::to_wstring(y) + L" breaks at x " + std::to_wstring(x) +
                        L" with " + colour_text(screen_pixel(origin.x + x, origin.y + y)) + L";";
        }
        if (!found)
            p.push_back(std::wstring(line.name) + L": expected a " + colour_text(line.colour) +
                        L" line from x 0 to " + std::to_wstring(end) + L" at y " +
                        px_of(line.y_twips) + L", saw" + seen);
    }
    return p;
}

// Puts the window's whole state into one string, so that two snapshots can be compared for any
// change in text, place, enabled or visible. Children are placed relative to their parent and the
// window relative to the screen, so moving the window alters only the last line.
std::wstring snapshot(const Controls& c) {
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

// One step of the install sequence as it can be observed: the status text together with the width
// of the fill.
struct ProgressPoint {
    const wchar_t* status;
    int twips;
};

// The order is that of the sequence, and watch_progress relies on it. Neither half identifies a
// step alone: "Reloading Plugins" appears with two widths, and 4290 appears with two texts.
static const ProgressPoint progress_points[] = {
    {L"Status: Extracting the plugin...", 1100}, {L"Status: Making plugin registry keys...", 2100},
    {L"Status: Registring the plugin...", 3200}, {L"Status: Reloading Plugins...", 3700},
    {L"Status: Reloading Plugins...", 4290},     {L"Status: Install Complete.", 4290},
};

// Samples the window while the install runs and returns when a message box appears, without
// reading it, so the caller still has to find out whether it tells of success or of an error. The
// time limit covers the whole sequence, not each step.
void watch_progress(const Target& t, const Controls& c) {
    size_t next = 0;
    int seen = 0;
    DWORD start = GetTickCount();
    for (;;) {
        if (visible_box(t))
            break;
        DWORD code = 0;
        if (has_exited(t, &code))
            fail(L"expected the install sequence to end in a box, saw the installer exit with " +
                 std::to_wstring(code));
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected the install sequence to end in a box, saw none within " +
                 std::to_wstring(timeout_ms()) + L" ms");
        // The status text is answered only where the sequence lets the window
        // handle its messages; the width is read before and after, and a
        // sample counts only when the width stood still around that moment.
        RECT before = rect_in_parent(c.shape2);
        std::wstring status = window_text(c.lblStatus);
        RECT after = rect_in_parent(c.shape2);
        int width = after.right - after.left;
        if (width != before.right - before.left || status == status_start) {
            pump_briefly();
            continue;
        }
        // The search starts at the last step seen, so a step may repeat or be missed between two
        // samples, but going back fails. After 3200 twips was seen, next is 2 and a sample at 2100
        // finds no match. The index is tested before the table is read.
        size_t i = next;
        while (i < std::size(progress_points) && !(status == progress_points[i].status &&
                                                   px_matches(width, progress_points[i].twips)))
            ++i;
        if (i == std::size(progress_points)) {
            std::wstring remaining;
            for (size_t k = next; k < std::size(progress_points); ++k)
                remaining += L"\n    " + quoted(progress_points[k].status) + L" with " +
                             px_of(progress_points[k].twips) + L" px";
            fail(L"progress: saw " + quoted(status) + L" with a fill of " + std::to_wstring(width) +
                 L" px, expected one of the steps still to come:" + remaining);
        }
        // Logs a step once. The first sample often matches index 0 while next is also 0, and the
        // test of seen makes sure that it is logged too.
        if (seen == 0 || i != next) {
            say(L"progress: " + status + L" " + std::to_wstring(progress_points[i].twips));
            ++seen;
        }
        next = i;
        Problems p;
        // Tested only on samples that matched a step, when the sequence has surely begun; before
        // that the controls may still be enabled.
        if (IsWindowEnabled(c.txtDir) || IsWindowEnabled(c.lblInfo0))
            p.push_back(L"txtDir and lblInfo(0): expected disabled while installing");
        if (!IsWindowVisible(c.lblStatus))
            p.push_back(L"lblStatus: expected visible while installing");
        if (!p.empty())
            fail(L"the Installing state: " + p.front());
        pump_briefly();
    }
    // A box that comes up before any step was sampled would otherwise let the run pass with
    // nothing checked.
    if (seen == 0)
        fail(L"progress: expected to see at least one step of the sequence, saw none");
}

// Counts the lines of text that are really on the screen, by colour alone, so it needs the ready
// state's texts in uncovered labels. lblStatus is not in the table because it is hidden in that
// state.
Problems check_label_lines(const Controls& c) {
    Problems p;
    const std::tuple<HWND, const wchar_t*, int> labels[] = {
        {c.lblInfo0, L"lblInfo(0)", 1}, {c.lblInfo1, L"lblInfo(1)", 1}, {c.label1, L"Label1", 2}};
    for (const auto& [label, name, want] : labels) {
        RECT r{};
        GetWindowRect(label, &r);
        COLORREF background = GetSysColor(COLOR_BTNFACE);
        // Text lines are the runs of rows that hold ink, with blank rows between.
        int lines = 0;
        bool in_line = false, bottom_ink = false;
        for (int y = r.top; y < r.bottom; ++y) {
            bool ink = false;
            // Stops at the first pixel that differs from the background, since one is enough to
            // make the row count as inked.
            for (int x = r.left; x < r.right && !ink; ++x)
                ink = screen_pixel(x, y) != background;
            if (ink && !in_line)
                ++lines;
            in_line = ink;
            bottom_ink = ink && y == r.bottom - 1;
        }
        if (lines != want || bottom_ink)
            p.push_back(std::wstring(name) + L": expected its text in " + std::to_wstring(want) +
                        L" whole line(s), saw " + std::to_wstring(lines) +
                        (bottom_ink ? L", cut off at the bottom" : L""));
    }
    return p;
}

// The columns and rows of a rectangle of the screen that hold ink (anything
// but the button face), as a rectangle relative to its top left corner;
// empty when there is none.
static RECT ink_in(const RECT& r) {
    // The sides start at the opposite ends so that min and max can only move them outwards. Right
    // and bottom lie one past the last inked pixel: ink in columns 2 to 10 gives left 2 and right
    // 11.
    RECT ink = {r.right - r.left, r.bottom - r.top, 0, 0};
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    HDC dc = GetDC(nullptr);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (GetPixel(dc, x, y) != background) {
                ink.left = std::min<LONG>(ink.left, x - r.left);
                ink.top = std::min<LONG>(ink.top, y - r.top);
                ink.right = std::max<LONG>(ink.right, x - r.left + 1);
                ink.bottom = std::max<LONG>(ink.bottom, y - r.top + 1);
            }
    ReleaseDC(nullptr, dc);
    return ink;
}

// Measures every text that the labels will hold in any state, which finds one that does not fit
// without running an install. For the labels on the screen the measure is then compared with the
// ink, which also shows whether the installer draws in the expected font.
Problems check_label_fit(const Controls& c) {
    Problems p;
    HDC dc = GetDC(nullptr);
    const int dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    // A negative height asks for the size of the characters without the internal leading, as point
    // sizes are meant. At 96 dpi 8 pt are 10.67 px, which MulDiv rounds to 11.
    HFONT font = CreateFontW(-MulDiv(8, dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    if (std::wstring(face) != L"MS Sans Serif" ||
        (tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)))
        p.push_back(L"font: expected MS Sans Serif 8 pt to be the bitmap font, saw " +
                    quoted(face) + L" (pitch and family " + std::to_wstring(tm.tmPitchAndFamily) +
                    L")");

    struct label_text {
        HWND label;
        const wchar_t* name;
        const wchar_t* text;
        int lines;
        bool shown; // in the Ready state, so on screen now
    };
    const label_text texts[] = {
        {c.lblInfo0, L"lblInfo(0)",
         L"The installer will install Glyphane into the following "
         L"directory:",
         1, true},
        {c.lblInfo1, L"lblInfo(1)",
         L"Please click \"Install\" to install or \"Cancel\" to exit setup.", 1, true},
        {c.lblInfo1, L"lblInfo(1)", L"Please wait... Installing", 1, false},
        {c.lblStatus, L"lblStatus", L"Status: Extracting the plugin...", 1, false},
        {c.lblStatus, L"lblStatus", L"Status: Making plugin registry keys...", 1, false},
        {c.lblStatus, L"lblStatus", L"Status: Registring the plugin...", 1, false},
        {c.lblStatus, L"lblStatus", L"Status: Reloading Plugins...", 1, false},
        {c.lblStatus, L"lblStatus", L"Status: Install Complete.", 1, false},
        {c.label1, L"Label1", L"Thanks to Quelby for creating this Installer.", 2, true},
    };
    for (const auto& t : texts) {
        RECT client{};
        GetClientRect(t.label, &client);
        // As a left-aligned static wraps it.
        RECT need = {0, 0, client.right, 0};
        DrawTextW(dc, t.text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        const int lines = tm.tmHeight ? need.bottom / tm.tmHeight : 0;
        const std::wstring what = std::wstring(t.name) + L" " + quoted(t.text) + L": ";
        if (lines != t.lines)
            p.push_back(what + L"expected " + std::to_wstring(t.lines) + L" line(s) in " +
                        std::to_wstring(client.right) + L" px, saw " + std::to_wstring(lines));
        // DrawTextW breaks lines only between words and widens the rectangle for a word that is
        // too long, so a measured width beyond the label means such a word.
        if (need.right > client.right)
            p.push_back(what + L"expected it within " + std::to_wstring(client.right) +
                        L" px, saw " + std::to_wstring(need.right));
        // Below the last baseline only descenders draw; the screen shows
        // whether any is cut off.
        const int baseline = (lines - 1) * tm.tmHeight + tm.tmAscent;
        if (baseline > client.bottom)
            p.push_back(what + L"expected its last baseline within " +
                        std::to_wstring(client.bottom) + L" px, saw " + std::to_wstring(baseline));
        if (!t.shown || !IsWindowVisible(t.label))
            continue;
        RECT on_screen{};
        GetWindowRect(t.label, &on_screen);
        const RECT ink = ink_in(on_screen);
        // The installer's text is as wide as in this font: it draws in it.
        // The last column of a glyph's cell is often blank, and a wrapped
        // line's measure may hold the blank it broke at.
        SIZE blank{};
        GetTextExtentPoint32W(dc, L" ", 1, &blank);
        const int slack = 3 + (t.lines > 1 ? blank.cx : 0);
        if (ink.right < need.right - slack || ink.right > need.right || ink.left > 2)
            p.push_back(what + L"expected ink from the left edge to " +
                        std::to_wstring(need.right) + L" px (less up to " + std::to_wstring(slack) +
                        L"), saw " + std::to_wstring(ink.left) + L" to " +
                        std::to_wstring(ink.right));
        // Right and bottom lie one past the ink, so being equal to the label's size means that its
        // last row or column is inked and the text may be cut off. One blank row and column must
        // remain.
        if (ink.bottom >= client.bottom || ink.right >= client.right)
            p.push_back(what + L"expected its ink inside the label, saw it reach " +
                        std::to_wstring(ink.right) + L"," + std::to_wstring(ink.bottom) + L" of " +
                        std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
    }
    // The font must be out of the context before it can be deleted, and the context has to be
    // released after its last use.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return p;
}

} // namespace drv

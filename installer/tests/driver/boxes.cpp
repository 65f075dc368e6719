// The installer's message boxes: their texts, how one is found, read and
// checked, and how a button of it is pressed.
#include "installer_ui.h"

#include "gdi.h"

#include <utility>

namespace drv {

// Finds the installer's message box, turns it into a message_box record, compares that with the
// expected wording and presses its buttons. wait_box polls visible_box until a box comes up and
// hands it to read_box; the record then goes to expect_box or expect_error_box, and last to press.
// Title, text and buttons are compared from the record, while the icon is read off the screen
// during the check, so the box must still be up and uncovered then. A mismatch or a timeout goes
// to fail, which ends the driver.
const wchar_t* const startup_title = L"Glyphane installer";
const wchar_t* const startup_text =
    L"This will install Glyphane by Zarvik.\r\nDo you want to continue?";
const wchar_t* const cancel_text =
    L"This will abort the installation of Glyphane plugin\r\nDo really want to quit?";
// The installation's and the removal's success boxes share this title; their texts tell them
// apart.
const wchar_t* const success_title = L"Success!";
const wchar_t* const success_text =
    L"Installed successfully!\r\nPlease close all the conversation windows and reopen them to "
    L"have your plugin list updated...";

// Its box carries startup_title, as the start-up box does, so this text is what tells a removal's
// question from an installation's.
const wchar_t* const remove_text =
    L"This will remove Glyphane by Zarvik.\r\nDo you want to continue?";
const wchar_t* const removed_text =
    L"Removed successfully!\r\nPlease close all the conversation windows and reopen them to "
    L"have your plugin list updated...";
const wchar_t* const nothing_text =
    L"Glyphane by Zarvik is not installed.\r\nThere was nothing to remove.";
// Two more expected texts end with this one: the unknown-box and needs-file-box steps put a
// sentence and a blank line before it, so a change here changes three checks.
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
                                     L"1622: the log FILE cannot be written\r\n"
                                     L"87: an unknown switch";
const wchar_t* const busy_text = L"Another installer of Glyphane by Zarvik is running.\r\nPlease "
                                 L"wait until it has finished, then try again.";

// Gives a button's text as the user reads it: "&Yes" becomes "Yes", and "&&" becomes a single "&",
// because the character after an ampersand is copied without being examined. An ampersand at the
// very end has nothing to mark and is kept.
static std::wstring strip_mnemonic(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// Makes a comma-separated list for failure messages, such as "Yes,No".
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
    HWND icon = nullptr;
    // The type in a static control's style is a number in the low bits, not a set of flags, so it
    // is masked out and compared whole.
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
    screen_dc screen;
    unique_memory_dc shot_dc(CreateCompatibleDC(screen.get()));
    unique_memory_dc drawn_dc(CreateCompatibleDC(screen.get()));
    unique_gdi_object<HBITMAP> shot_bmp(CreateCompatibleBitmap(screen.get(), w, h));
    unique_gdi_object<HBITMAP> drawn_bmp(CreateCompatibleBitmap(screen.get(), w, h));
    HDC shot = shot_dc.get(), drawn = drawn_dc.get();
    selection shot_selected(shot, shot_bmp.get()), drawn_selected(drawn, drawn_bmp.get());
    BitBlt(shot, 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    // The pixel just left of the icon's top corner gives the box's own background colour. The
    // candidates are drawn on it, so that the transparent parts of an icon match the screen too.
    COLORREF background = GetPixel(screen.get(), r.left - 1, r.top);
    const std::pair<LPCWSTR, const wchar_t*> icons[] = {{IDI_QUESTION, L"question"},
                                                        {IDI_INFORMATION, L"information"},
                                                        {IDI_EXCLAMATION, L"exclamation"},
                                                        {IDI_HAND, L"stop"}};
    std::wstring best;
    int best_same = 0;
    unique_gdi_object<HBRUSH> brush(CreateSolidBrush(background));
    for (const auto& candidate : icons) {
        RECT all{0, 0, w, h};
        // Repainting the whole bitmap removes the previous candidate, which would otherwise show
        // through the next one's transparent parts.
        FillRect(drawn, &all, brush.get());
        DrawIconEx(drawn, 0, 0, LoadIconW(nullptr, candidate.first), w, h, 0, nullptr, DI_NORMAL);
        int same = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                same += GetPixel(shot, x, y) == GetPixel(drawn, x, y);
        // The candidate with the most equal pixels wins; on a tie the earlier one stays.
        if (same > best_same) {
            best_same = same;
            best = candidate.second;
        }
    }
    // At least 95 of 100 pixels must agree, which leaves room for small drawing differences. For a
    // 32 by 32 icon that is 1024 * 95 = 97280, so 973 equal pixels pass and 972 do not. A
    // half-painted icon falls short and gives an empty name, and expect_box then looks again.
    return best_same * 100 >= w * h * 95 ? best : L"";
}

// Takes a copy of what the box shows at this moment; later changes in the box do not reach the
// record. A box without a text control gets an empty text, and one whose default button cannot be
// told gets an empty default_button.
message_box read_box(HWND hwnd) {
    message_box b;
    b.hwnd = hwnd;
    b.title = window_text(hwnd);
    HWND text = GetDlgItem(hwnd, 0xFFFF);
    if (text)
        b.text = window_text(text);
    for (HWND c : children(hwnd)) {
        if (_wcsicmp(class_name(c).c_str(), L"Button") != 0 || !IsWindowVisible(c))
            continue;
        // The mnemonic is stripped here, so expected button lists and press use plain names such
        // as "Yes".
        b.buttons.push_back({strip_mnemonic(window_text(c)), c, GetDlgCtrlID(c)});
    }
    // The reply holds DC_HASDEFID in its high word and the button's ID in its low word: with ID 6,
    // IDYES, the low word is 6. The timeout keeps a hung installer from hanging the driver as
    // well.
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

// #32770 is the window class of the system's dialogs, message boxes included. The first visible
// one in the order of top_windows is taken.
HWND visible_box(const target& t) {
    for (HWND w : top_windows(t.pid))
        if (class_name(w) == L"#32770" && IsWindowVisible(w))
            return w;
    return nullptr;
}

// Each round looks for a box first, then for an exit, then at the clock, so a box that is up is
// returned even when the time has just run out.
message_box wait_box(const target& t, const std::wstring& waiting_for) {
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
        // The unsigned difference stays right when the tick count wraps to zero: from 0xFFFFFFF0
        // to 0x10 it gives 32 ms.
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected " + waiting_for + L", saw no message box within " +
                 std::to_wstring(timeout_ms()) + L" ms");
        pump_briefly();
    }
}

void expect_box(const message_box& box, const std::wstring& title, const std::wstring& text,
                const std::vector<std::wstring>& buttons, const std::wstring& default_button,
                const std::wstring& icon) {
    problems p;
    // The icon shows once the box has painted itself.
    std::wstring seen_icon;
    // A match ends the wait early; otherwise the last icon read within the 3000 ms is the one
    // reported.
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
    // The vectors are compared in order, so the right buttons in another order count as a
    // difference.
    std::vector<std::wstring> seen;
    for (const auto& b : box.buttons)
        seen.push_back(b.text);
    if (seen != buttons)
        p.push_back(L"buttons: expected " + join(buttons) + L", saw " + join(seen));
    if (box.default_button != default_button)
        p.push_back(L"default button: expected " + default_button + L", saw " +
                    (box.default_button.empty() ? L"none" : box.default_button));
    // The differences are gathered first and reported together, so one failed run shows everything
    // that is wrong with the box.
    if (!p.empty()) {
        std::wstring all = L"message box " + quoted(title) + L":";
        for (const auto& line : p)
            all += L"\n  " + line;
        fail(all);
    }
}

// Splits the text into head, number, middle, description and tail. The fixed parts must match
// exactly; number and description are handed back for the caller to judge, and both pointers must
// be valid.
void expect_error_box(const message_box& box, std::wstring* number, std::wstring* description,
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
    // The box's own text is passed as the expected one, so this call checks title, button and
    // icon, and the text is taken apart below.
    expect_box(box, L"Error!", box.text, {L"OK"}, L"OK", L"exclamation");
    const std::wstring& s = box.text;
    // The length test comes first: it keeps the subtraction for the tail from going below zero,
    // and keeps head and tail from sharing characters.
    bool ok = s.size() >= head.size() + tail.size() && s.compare(0, head.size(), head) == 0 &&
              s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    size_t digits_end = head.size();
    if (ok) {
        // A leading minus belongs to the number, since error codes can be negative. The minus
        // alone is not enough: at least one digit must follow it.
        if (digits_end < s.size() && s[digits_end] == L'-')
            ++digits_end;
        size_t first_digit = digits_end;
        while (digits_end < s.size() && iswdigit(s[digits_end]))
            ++digits_end;
        // The middle part must end where the tail begins or before, so an empty description is
        // accepted. For the number 70, digits_end lies two characters past the head, and the
        // middle is expected right there.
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

// Works on the buttons recorded by read_box, so the name must be given without its mnemonic and in
// the same case.
void press(const message_box& box, const std::wstring& button) {
    const box_button* chosen = nullptr;
    for (const auto& b : box.buttons)
        if (b.text == button)
            chosen = &b;
    if (!chosen) {
        std::vector<std::wstring> seen;
        for (const auto& b : box.buttons)
            seen.push_back(b.text);
        fail(L"expected a button " + button + L" in box " + quoted(box.title) + L", saw " +
             join(seen));
    }
    // Posted, never sent: the box's owner blocks in whatever the press starts.
    PostMessageW(chosen->hwnd, BM_CLICK, 0, 0);
    DWORD start = GetTickCount();
    // A box counts as closed when its window is destroyed or merely hidden. The wait matters to
    // the callers: a wait_box right after the press could otherwise find the old box again.
    while (IsWindow(box.hwnd) && IsWindowVisible(box.hwnd)) {
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected box " + quoted(box.title) + L" to close after " + button +
                 L", saw it stay");
        pump_briefly();
    }
}

} // namespace drv

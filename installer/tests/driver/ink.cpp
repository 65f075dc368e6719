// What the window draws, read from the screen: the etched separator, and the
// labels' texts, their lines and their font.
#include "installer_ui.h"

#include "gdi.h"
#include "measures.h"

#include <algorithm>
#include <tuple>

namespace drv {

// Follows each candidate row from the client area's left edge while the colour holds; a line
// passes when x gets to end without a break. The pixels are addressed in screen coordinates, hence
// ClientToScreen, and the window has to be shown and uncovered for the result to mean anything.
problems check_lines(const controls& c) {
    problems p;
    POINT origin{0, 0};
    ClientToScreen(c.main, &origin);
    struct separator_line {
        const wchar_t* name;
        int y_twips;
        COLORREF colour;
    };
    const separator_line lines[] = {{L"Line1", 2040, GetSysColor(COLOR_BTNSHADOW)},
                                    {L"Line2", 2060, RGB(255, 255, 255)}};
    int end = 4560 * dpi() / 1440;
    for (const auto& line : lines) {
        int exact = line.y_twips * dpi();
        bool found = false;
        std::wstring seen;
        // At 96 dpi, 2060 twips are 197760 / 1440 = 137.33 px, so rows 137 and 138 are tried and
        // one unbroken row is enough. 2040 twips are exactly 136 px, and then both expressions
        // give row 136.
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

problems check_label_lines(const controls& c) {
    problems p;
    const std::tuple<HWND, const wchar_t*, int> labels[] = {
        {c.lblInfo0, L"lblInfo(0)", 1}, {c.lblInfo1, L"lblInfo(1)", 1}, {c.label1, L"Label1", 2}};
    for (const auto& [label, name, want] : labels) {
        RECT r{};
        GetWindowRect(label, &r);
        COLORREF background = GetSysColor(COLOR_BTNFACE);
        // Text lines are the runs of rows that hold ink, with blank rows between.
        int lines = 0;
        // A line is counted where an inked row follows a blank one: rows blank, ink, ink, blank,
        // ink count as 2. bottom_ink is overwritten on every row, so after the loop it speaks for
        // the last row alone.
        bool in_line = false, bottom_ink = false;
        for (int y = r.top; y < r.bottom; ++y) {
            bool ink = false;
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
    // Starts inside out, for example {289, 17, 0, 0} for a 289x17 label, so that the first inked
    // pixel replaces all four sides. With no ink it is returned like this, and the large left
    // value then fails the left edge test in check_label_fit.
    RECT ink = {r.right - r.left, r.bottom - r.top, 0, 0};
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    screen_dc dc;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (GetPixel(dc.get(), x, y) != background) {
                ink.left = std::min<LONG>(ink.left, x - r.left);
                ink.top = std::min<LONG>(ink.top, y - r.top);
                ink.right = std::max<LONG>(ink.right, x - r.left + 1);
                ink.bottom = std::max<LONG>(ink.bottom, y - r.top + 1);
            }
    return ink;
}

problems check_label_fit(const controls& c) {
    problems p;
    // The order of these locals matters, since they are destroyed in reverse: the font is selected
    // out of the context, then deleted, and the context is released last. Moving screen below the
    // others would release the context while the font is still selected in it.
    screen_dc screen;
    HDC dc = screen.get();
    const int dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    unique_gdi_object<HFONT> font(CreateFontW(-MulDiv(8, dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE,
                                              FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                              DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"));
    selection font_selected(dc, font.get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // GDI substitutes another font without an error when the requested one is absent, so the face
    // actually selected is read back. Both the vector and the TrueType bit must be clear, which
    // leaves a bitmap font.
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
        // DT_CALCRECT draws nothing and sets need to the size of the wrapped text, so 26 px of
        // height at 13 px a line are 2 lines. The test for zero avoids a division by zero if the
        // metrics could not be read.
        const int lines = tm.tmHeight ? need.bottom / tm.tmHeight : 0;
        const std::wstring what = std::wstring(t.name) + L" " + quoted(t.text) + L": ";
        if (lines != t.lines)
            p.push_back(what + L"expected " + std::to_wstring(t.lines) + L" line(s) in " +
                        std::to_wstring(client.right) + L" px, saw " + std::to_wstring(lines));
        if (need.right > client.right)
            p.push_back(what + L"expected it within " + std::to_wstring(client.right) +
                        L" px, saw " + std::to_wstring(need.right));
        // Below the last baseline only descenders draw; the screen shows
        // whether any is cut off.
        const int baseline = (lines - 1) * tm.tmHeight + tm.tmAscent;
        if (baseline > client.bottom)
            p.push_back(what + L"expected its last baseline within " +
                        std::to_wstring(client.bottom) + L" px, saw " + std::to_wstring(baseline));
        // Texts of later states can only be measured, as above; comparing with the screen needs
        // the label to be showing this very text now.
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
        // Ink may end up to slack px before the measured width but not beyond it. With a 3 px
        // blank, a two-line text measured at 120 px must end its ink between 114 and 120, a
        // one-line text between 117 and 120.
        if (ink.right < need.right - slack || ink.right > need.right || ink.left > 2)
            p.push_back(what + L"expected ink from the left edge to " +
                        std::to_wstring(need.right) + L" px (less up to " + std::to_wstring(slack) +
                        L"), saw " + std::to_wstring(ink.left) + L" to " +
                        std::to_wstring(ink.right));
        if (ink.bottom >= client.bottom || ink.right >= client.right)
            p.push_back(what + L"expected its ink inside the label, saw it reach " +
                        std::to_wstring(ink.right) + L"," + std::to_wstring(ink.bottom) + L" of " +
                        std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
    }
    return p;
}

} // namespace drv

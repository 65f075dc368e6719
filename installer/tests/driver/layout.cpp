// Where the window's controls are and in what order they take the focus,
// against the form's design in twips.
#include "installer_ui.h"

#include "measures.h"

#include <algorithm>
#include <utility>

namespace drv {

// Compares the controls of a running installer window with a table of design positions, then with
// the styles and orders that the table cannot hold. check_layout walks the table and goes on to
// the labels, the text box, the buttons and the drawn shapes; check_tab_order asks Windows where
// Tab leads and then reads the z-order. Both collect differences instead of stopping at the first,
// and neither changes the window, so a caller can repeat them until the list comes back empty.
struct place {
    const wchar_t* name;
    // A pointer to member, since the table is built before there is a window; c.*pl.control picks
    // the handle out of the controls being checked.
    HWND controls::*control;
    // In twips: at 96 DPI a pixel is 15 of them, so a left of 120 is 8 pixels and a width of 4335
    // is 289.
    int left, top, width, height;
};

static const place places[] = {
    {L"lblInfo(0)", &controls::lblInfo0, 120, 120, 4335, 255},
    {L"txtDir", &controls::txtDir, 120, 480, 4335, 285},
    {L"lblInfo(1)", &controls::lblInfo1, 120, 960, 4335, 255},
    {L"Picture1", &controls::picture1, 120, 1200, 4335, 350},
    {L"lblStatus", &controls::lblStatus, 120, 1730, 4215, 255},
    {L"Label1", &controls::label1, 0, 2160, 2295, 375},
    {L"cmdCancel", &controls::cmdCancel, 2400, 2160, 975, 315},
    {L"cmdInstall", &controls::cmdInstall, 3480, 2160, 975, 315},
};

problems check_layout(const controls& c) {
    problems p;
    for (const auto& pl : places) {
        RECT r = rect_in_parent(c.*pl.control);
        if (!px_matches(r.left, pl.left) || !px_matches(r.top, pl.top) ||
            !px_matches(r.right - r.left, pl.width) || !px_matches(r.bottom - r.top, pl.height))
            p.push_back(std::wstring(pl.name) + L": expected " + px_of(pl.left) + L"," +
                        px_of(pl.top) + L" " + px_of(pl.width) + L"x" + px_of(pl.height) +
                        L", saw " + rect_text(r));
    }
    // SS_LEFT, SS_CENTER and SS_RIGHT are types 0 to 2 and wrap their text; SS_SIMPLE and
    // SS_LEFTNOWORDWRAP lie above them and do not.
    for (HWND label : {c.lblInfo0, c.lblInfo1, c.lblStatus, c.label1}) {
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
    // The extended styles count for a window of any class, but SS_SUNKEN only for a static, as the
    // low style bits mean something else in other classes.
    bool sunken = (frame_ex & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) ||
                  (is_class(c.picture1, L"Static") && (frame_style & SS_SUNKEN));
    if (!sunken)
        p.push_back(L"Picture1: expected a sunken border, saw style " +
                    std::to_wstring(frame_style) + L" ex-style " + std::to_wstring(frame_ex));
    // Relative to Picture1. The width is not compared here: it changes with the progress, and
    // check_fill takes it as an argument.
    RECT fill = rect_in_parent(c.shape2);
    if (fill.left != 0 || fill.top != 0 || !px_matches(fill.bottom - fill.top, 330))
        p.push_back(L"Shape2: expected 0,0 and " + px_of(330) + L" high in Picture1, saw " +
                    rect_text(fill));
    // The separator's lines run from the left edge to 4560 of the 4575 wide
    // client area, 20 twips apart; each is one pixel high.
    const std::pair<HWND, int> lines[] = {{c.line1, 2040}, {c.line2, 2060}};
    for (const auto& line : lines) {
        RECT r = rect_in_parent(line.first);
        if (r.left != 0 || !px_matches(r.top, line.second) || !px_matches(r.right - r.left, 4560) ||
            r.bottom - r.top != 1)
            p.push_back(std::wstring(line.first == c.line1 ? L"Line1" : L"Line2") +
                        L": expected 0," + px_of(line.second) + L" " + px_of(4560) + L"x1, saw " +
                        rect_text(r));
    }
    return p;
}

problems check_tab_order(const controls& c) {
    problems p;
    // Labels and the disabled frame take no focus; Tab cycles through the rest.
    const std::pair<HWND, const wchar_t*> cycle[] = {
        {c.txtDir, L"txtDir"}, {c.cmdInstall, L"cmdInstall"}, {c.cmdCancel, L"cmdCancel"}};
    for (size_t i = 0; i < 3; ++i) {
        // Searches forward and wraps round, skipping hidden and disabled controls, so a control in
        // the wrong state shows up here too.
        HWND next = GetNextDlgTabItem(c.main, cycle[i].first, FALSE);
        // From cmdCancel, at index 2, (2 + 1) % 3 gives 0, which is txtDir again.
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
        // A control that is not among the window's children gets the index z.size() and so sorts
        // behind the ones found.
        positions.push_back({size_t(std::find(z.begin(), z.end(), o.first) - z.begin()), o.second});
    }
    // Only the relative order counts: other children may lie between these without making a
    // difference.
    std::stable_sort(positions.begin(), positions.end());
    for (const auto& pos : positions)
        seen += std::wstring(seen.empty() ? L"" : L" ") + pos.second;
    if (want != seen)
        p.push_back(L"tab (z) order: expected " + want + L", saw " + seen);
    LONG install = GetWindowLongW(c.cmdInstall, GWL_STYLE) & BS_TYPEMASK;
    LONG cancel = GetWindowLongW(c.cmdCancel, GWL_STYLE) & BS_TYPEMASK;
    // Where the dialog manager handles the keys, it moves BS_DEFPUSHBUTTON to the push button with
    // the focus, so this holds only while cmdCancel is not focused.
    if (install != BS_DEFPUSHBUTTON || cancel != BS_PUSHBUTTON)
        p.push_back(L"default button: expected Install (BS_DEFPUSHBUTTON) and Cancel "
                    L"(BS_PUSHBUTTON), saw types " +
                    std::to_wstring(install) + L" and " + std::to_wstring(cancel));
    return p;
}

} // namespace drv

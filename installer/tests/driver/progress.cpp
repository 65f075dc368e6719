// The progress of an installation: the status texts and fill widths seen
// after Install, and the fill as it shows on screen.
#include "installer_ui.h"

#include "measures.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace drv {

// Returns what it finds instead of failing, and an empty list means the fill is right. The second
// half reads pixels from the screen itself, so another window lying over the frame changes the
// result.
problems check_fill(const controls& c, int twips) {
    problems p;
    RECT fill_rect = rect_in_parent(c.shape2);
    int fill_px = fill_rect.right - fill_rect.left;
    if (!px_matches(fill_px, twips))
        p.push_back(L"Shape2 width: expected " + px_of(twips) + L", saw " +
                    std::to_wstring(fill_px));
    // On screen the fill shows its colour from the frame's inner top left
    // corner, as far as the frame's client area lets it.
    RECT client{};
    // A client rectangle starts at 0,0, so right and bottom serve below as the width and height of
    // the visible area.
    GetClientRect(c.picture1, &client);
    POINT origin{0, 0};
    ClientToScreen(c.picture1, &origin);
    COLORREF fill = GetSysColor(COLOR_ACTIVECAPTION);
    int y = origin.y + client.bottom / 2, width = 0;
    while (width < client.right && screen_pixel(origin.x + width, y) == fill)
        ++width;
    // The frame cuts off a fill wider than its client area: a 286 px fill in a 280 px client area
    // should show 280. The count must match exactly, because it is held against the measured
    // window, not against twips.
    int want = std::min<int>(fill_px, client.right);
    if (std::abs(width - want) > 0)
        p.push_back(L"fill on screen: expected " + std::to_wstring(want) + L" px of " +
                    colour_text(fill) + L" (COLOR_ACTIVECAPTION), saw " + std::to_wstring(width) +
                    L" px, then " + colour_text(screen_pixel(origin.x + width, y)));
    // With no fill at the left edge there is no column to measure, and a missing fill has already
    // been reported by the width test.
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

struct progress_point {
    const wchar_t* status;
    int twips;
};

// The order matters, since watch_progress only moves forward through this table. One status
// appears with two widths, so a step is known by text and width together. Texts are compared
// exactly, spelling included.
static const progress_point progress_points[] = {
    {L"Status: Extracting the plugin...", 1100}, {L"Status: Making plugin registry keys...", 2100},
    {L"Status: Registring the plugin...", 3200}, {L"Status: Reloading Plugins...", 3700},
    {L"Status: Reloading Plugins...", 4290},     {L"Status: Install Complete.", 4290},
};

// Samples the window until a box appears, and ends the whole driver through fail on any mismatch.
// Steps that pass between two samples may go unseen, but a step may not come after a later one.
void watch_progress(const target& t, const controls& c) {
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
        // The limit covers the whole sequence, as start is not reset at each step. Unsigned
        // subtraction stays right when the tick counter wraps.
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
        // The search starts at the current step, so seeing it again is accepted. From step 1,
        // "Reloading Plugins" at 247 px and 96 DPI skips to index 3, as 3700 twips are about 246.7
        // px.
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
        // The first match may be index 0, which equals the initial next; without the test on seen
        // it would be neither printed nor counted.
        if (seen == 0 || i != next) {
            say(L"progress: " + status + L" " + std::to_wstring(progress_points[i].twips));
            ++seen;
        }
        next = i;
        problems p;
        if (IsWindowEnabled(c.txtDir) || IsWindowEnabled(c.lblInfo0))
            p.push_back(L"txtDir and lblInfo(0): expected disabled while installing");
        if (!IsWindowVisible(c.lblStatus))
            p.push_back(L"lblStatus: expected visible while installing");
        if (!p.empty())
            fail(L"the Installing state: " + p.front());
        pump_briefly();
    }
    // A box that opens before any sample matched a step would otherwise pass as a finished
    // sequence.
    if (seen == 0)
        fail(L"progress: expected to see at least one step of the sequence, saw none");
}

} // namespace drv

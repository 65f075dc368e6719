/*
 * Compares pixels with twips in whole numbers scaled by 1440, the twips in an inch, so nothing is
 * rounded before the test.
 */
#include "measures.h"

#include "gdi.h"

#include <cstdlib>
#include <cwchar>

namespace drv {

int dpi() {
    screen_dc dc;
    return GetDeviceCaps(dc.get(), LOGPIXELSX);
}

// At 96 DPI, 1100 twips give 105600/1440, about 73.3, so 73 and 74 pass; 2100 twips give exactly
// 140 and nothing else.
bool px_matches(int px, int twips) {
    return std::abs(px * 1440 - twips * dpi()) < 1440;
}

std::wstring px_of(int twips) {
    int n = twips * dpi();
    std::wstring s = std::to_wstring(n / 1440);
    if (n % 1440)
        s += L" or " + std::to_wstring(n / 1440 + 1);
    return s;
}

std::wstring rect_text(const RECT& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top);
}

std::wstring colour_text(COLORREF c) {
    wchar_t buf[32];
    swprintf(buf, 32, L"#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

} // namespace drv

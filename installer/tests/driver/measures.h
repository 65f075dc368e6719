// How the checks measure and report what they see: lengths of the form's
// design in twips against whole pixels at the screen's DPI, and rectangles
// and colours as text.
#pragma once

#include <windows.h>

#include <string>

namespace drv {

int dpi();
// A length in twips shown in whole pixels: either neighbour of the exact value.
bool px_matches(int px, int twips);
// The pixels that a length in twips may show as: "n" or "n or n+1".
std::wstring px_of(int twips);
std::wstring rect_text(const RECT& r);
std::wstring colour_text(COLORREF c);

} // namespace drv

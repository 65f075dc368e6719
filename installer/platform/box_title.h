// The title of the installer's own boxes, the same on every one of them.
#pragma once

inline constexpr wchar_t box_title[] = L"Glyphane installer";

// The conversion as it stood at bd484a1 (bench/reference/CMakeLists.txt), in
// a namespace of its own: reference::forwards, reference::ConvertForwards
// and the rest, as ChrSet.h declared them then.
#pragma once

#if defined(GLYPHANE_REFERENCE)
#define ChrSet reference
#include "bd484a1/ChrSet.h"
#undef ChrSet
#endif

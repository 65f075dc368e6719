// The old conversion's per-thread text, in namespace reference.
#include <windows.h>

#include <cstdlib>

#define ChrSet reference
#include "ThreadText_win.cpp"

// Whether a standard handle is a console. A console takes and gives UTF-16
// through the console functions; a pipe or a file carries bytes.
#pragma once

#include <windows.h>

namespace win {

inline bool is_console(HANDLE h) noexcept {
    DWORD mode;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

} // namespace win

// Whether two paths (or two names of the registry) are the same text as the
// file system and the registry compare them: without regard to case, in the
// same way whatever the user's language.
#pragma once

#include <windows.h>

#include <string>

namespace win {

inline bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

} // namespace win

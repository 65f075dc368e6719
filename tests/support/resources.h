// Reading a module's resources back in tests.
#pragma once

#include <windows.h>

#include <vector>

namespace testsupport {

inline BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    reinterpret_cast<std::vector<LANGID>*>(out)->push_back(language);
    return TRUE;
}

// The languages in which the module holds the resource.
inline std::vector<LANGID> languages_of(HMODULE module, const wchar_t* type, const wchar_t* name) {
    std::vector<LANGID> found;
    EnumResourceLanguagesW(module, type, name, collect_language,
                           reinterpret_cast<LONG_PTR>(&found));
    return found;
}

} // namespace testsupport

#include "path_anatomy.h"

namespace {

bool is_ascii_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "X:\" at i.
bool drive_root_at(const std::wstring& s, size_t i, bool slash_too) {
    return s.size() >= i + 3 && is_ascii_letter(s[i]) && s[i + 1] == L':' &&
           is_path_separator(s[i + 2], slash_too);
}

// "server\share" at i, both names present: where the share's name ends
// (and its separator, when there is one), else 0.
size_t share_end(const std::wstring& s, size_t i, bool slash_too) {
    size_t end = i;
    while (end < s.size() && !is_path_separator(s[end], slash_too))
        ++end;
    if (end == i || end + 1 >= s.size() || is_path_separator(s[end + 1], slash_too))
        return 0;
    end += 1;
    while (end < s.size() && !is_path_separator(s[end], slash_too))
        ++end;
    return end < s.size() ? end + 1 : end;
}

} // namespace

bool is_path_separator(wchar_t c, bool slash_too) {
    return c == L'\\' || (slash_too && c == L'/');
}

size_t root_length(const std::wstring& s) {
    // After "\\?\" the system takes the path literally: backslashes only.
    if (s.compare(0, 4, L"\\\\?\\") == 0) {
        if (drive_root_at(s, 4, false))
            return 7;
        if (s.compare(4, 4, L"UNC\\") == 0)
            return share_end(s, 8, false);
        if (s.compare(4, 7, L"Volume{") == 0) {
            const size_t close = s.find(L'}', 11);
            return close != std::wstring::npos && close + 1 < s.size() && s[close + 1] == L'\\'
                       ? close + 2
                       : 0;
        }
        return 0;
    }
    if (s.size() >= 2 && is_path_separator(s[0]) && is_path_separator(s[1])) {
        // "\\.\" and "//?/" name devices, not folders.
        if (s.size() >= 3 && (s[2] == L'.' || s[2] == L'?') &&
            (s.size() == 3 || is_path_separator(s[3])))
            return 0;
        return share_end(s, 2, true);
    }
    return drive_root_at(s, 0, true) ? 3 : 0;
}

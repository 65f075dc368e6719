#include "module.h"

#include <utility>

namespace module {

namespace {

using text = win::unique_heap<wchar_t>;

text allocate_text(DWORD units) noexcept {
    return text(static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t))));
}

// GetModuleFileNameW cuts a name that does not fit and then answers with the
// buffer's size (XP also leaves it unterminated), so the buffer grows until
// the answer is shorter. No path is longer than 32,767 characters.
HRESULT full_name(text& out, DWORD* length) noexcept {
    for (DWORD size = MAX_PATH;; size *= 2) {
        text buffer = allocate_text(size);
        if (!buffer)
            return E_OUTOFMEMORY;
        DWORD n = GetModuleFileNameW(handle(), buffer.get(), size);
        if (n > 0 && n < size) {
            out = std::move(buffer);
            *length = n;
            return S_OK;
        }
        HRESULT hr = n == 0 ? HRESULT_FROM_WIN32(GetLastError())
                            : HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        if (n == 0 || size > 32767)
            return hr;
    }
}

bool starts_with(const wchar_t* s, const wchar_t* prefix) noexcept {
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix)
            return false;
    return true;
}

// The short (8.3) form of a path too long for MAX_PATH, or null when the
// volume keeps no short names or the short form does not fit either.
// GetShortPathNameW takes a long path only in the \\?\ form.
text short_name(const wchar_t* path, DWORD length) noexcept {
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = path;
    if (starts_with(path, L"\\\\?\\")) {
        prefix = L"";
    } else if (starts_with(path, L"\\\\")) {
        prefix = L"\\\\?\\UNC"; // \\server\share becomes \\?\UNC\server\share
        rest = path + 1;
    }
    DWORD prefix_length = 0;
    while (prefix[prefix_length])
        ++prefix_length;
    text long_form = allocate_text(prefix_length + length + 1);
    text result = allocate_text(MAX_PATH + 8);
    if (!long_form || !result)
        return text();
    CopyMemory(long_form.get(), prefix, prefix_length * sizeof(wchar_t));
    CopyMemory(long_form.get() + prefix_length, rest,
               (length - static_cast<DWORD>(rest - path) + 1) * sizeof(wchar_t));
    DWORD n = GetShortPathNameW(long_form.get(), result.get(), MAX_PATH + 8);
    if (n == 0 || n >= MAX_PATH + 8)
        return text();
    // Back to the plain form that every caller understands.
    wchar_t* plain = result.get();
    if (starts_with(plain, L"\\\\?\\UNC\\")) {
        plain += 6;
        plain[0] = L'\\';
    } else if (starts_with(plain, L"\\\\?\\")) {
        plain += 4;
    }
    DWORD plain_length = n - static_cast<DWORD>(plain - result.get());
    if (plain_length >= MAX_PATH)
        return text();
    MoveMemory(result.get(), plain, (plain_length + 1) * sizeof(wchar_t));
    return result;
}

} // namespace

file_name::file_name() noexcept {
    DWORD length = 0;
    status_ = full_name(text_, &length);
    if (FAILED(status_) || length < MAX_PATH)
        return;
    text_ = short_name(text_.get(), length);
    status_ = text_ ? S_OK : HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
}

} // namespace module

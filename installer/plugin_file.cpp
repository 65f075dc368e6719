/*
 * Recognises the plug-in's file by comparing its whole content with the payload and, when that
 * fails, by three strings in its version resource. The version functions are looked up at run time
 * and held by an object that lives for one check. Separately, a path is walked from the first step
 * below its root down to the file, and the first step that is a reparse point is returned. The two
 * checks share no state, and a failed open, read or lookup counts as no match.
 */
#include "plugin_file.h"

#include "win/unique.h"

#include <vector>

namespace {

// Both strings must be null-terminated, as -1 asks for their length to be measured. The invariant
// locale keeps the user's language settings out of the answer.
bool same_text(const wchar_t* a, const wchar_t* b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

bool same_bytes(const std::wstring& path, const payload& bytes) {
    // The link itself, should one have come since the path was looked at:
    // its bytes are no plug-in.
    win::unique_hfile file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.get(), &high);
    // The low 32 bits alone could mislead: a file of 4 GB plus bytes.size has the same low part as
    // the payload.
    if (size == INVALID_FILE_SIZE || high != 0 || size != bytes.size)
        return false;
    std::vector<BYTE> data(size);
    DWORD done = 0;
    while (done < size) {
        DWORD got = 0;
        // A read may deliver less than asked, hence the loop; got is 0 when the file has become
        // shorter since its size was taken, and going on would never end.
        if (!ReadFile(file.get(), data.data() + done, size - done, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    // With size 0 data() may be null, which memcmp must not be given.
    return size == 0 || memcmp(data.data(), bytes.data, size) == 0;
}

// The version API lives in version.dll, which is no KnownDLL: imported, it
// would be loaded from the folder the installer was started from. Taken from
// the system directory by its full path, it cannot be.
struct version_api {
    using size_fn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using info_fn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using query_fn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    // Owned here: the three pointers below are valid only until the destructor frees it.
    HMODULE module = nullptr;
    size_fn size = nullptr;
    info_fn info = nullptr;
    query_fn query = nullptr;

    version_api() {
        wchar_t dir[MAX_PATH];
        const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
        // A result of MAX_PATH or more is the size needed, and dir then holds no path. Each early
        // return leaves the pointers null, so usable() is false.
        if (n == 0 || n >= MAX_PATH)
            return;
        module = LoadLibraryW((std::wstring(dir) + L"\\version.dll").c_str());
        if (!module)
            return;
        size = reinterpret_cast<size_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoSizeW")));
        info = reinterpret_cast<info_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoW")));
        query = reinterpret_cast<query_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "VerQueryValueW")));
    }
    ~version_api() {
        if (module)
            FreeLibrary(module);
    }
    // A copy would free the same module a second time.
    version_api(const version_api&) = delete;
    version_api& operator=(const version_api&) = delete;
    bool usable() const { return size && info && query; }
};

// Every release of the plug-in names itself so in its version resource.
bool has_our_version(const std::wstring& path) {
    version_api api;
    if (!api.usable())
        return false;
    DWORD ignored = 0;
    const DWORD size = api.size(path.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<BYTE> block(size);
    if (!api.info(path.c_str(), 0, size, block.data()))
        return false;
    struct translation {
        WORD language, code_page;
    };
    // Will point into block, as text does below, so neither may outlive it.
    translation* table = nullptr;
    UINT table_bytes = 0;
    if (!api.query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&table),
                   &table_bytes) ||
        !table)
        return false;
    const wchar_t* const want[][2] = {{L"CompanyName", L"Zarvik"},
                                      {L"ProductName", L"GlyPhane"},
                                      {L"OriginalFilename", L"glyZarvik.dll"}};
    for (UINT i = 0; i < table_bytes / sizeof(translation); ++i) {
        // Eight hexadecimal digits and the terminator: language 0x0409 with code page 0x04B0 gives
        // "040904b0".
        wchar_t block_name[9];
        wsprintfW(block_name, L"%04x%04x", table[i].language, table[i].code_page);
        bool all = true;
        for (const auto& entry : want) {
            const std::wstring key =
                std::wstring(L"\\StringFileInfo\\") + block_name + L"\\" + entry[0];
            wchar_t* text = nullptr;
            UINT length = 0;
            if (!api.query(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) ||
                !text || length == 0 || !same_text(text, entry[1])) {
                all = false;
                break;
            }
        }
        // All three strings must match within one translation; matches spread over several don't
        // count.
        if (all)
            return true;
    }
    return false;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Where the first step below the root begins: after "X:\", after the share
// of "\\server\share\", after the volume of "\\?\Volume{...}\".
size_t first_step(const std::wstring& path) {
    size_t at = 0;
    if (path.compare(0, 4, L"\\\\?\\") == 0) {
        at = 4;
        if (path.compare(at, 4, L"UNC\\") == 0) {
            at += 4;
        } else {
            const size_t end = path.find(L'\\', at);
            return end == std::wstring::npos ? path.size() : end + 1;
        }
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        at = 2;
    } else {
        // "C:\dir\f" gives 3, the index of "dir"; a relative path starts at 0.
        return path.size() >= 3 && path[1] == L':' ? 3 : 0;
    }
    // The server and the share.
    for (int names = 0; names < 2 && at < path.size(); ++names) {
        while (at < path.size() && !is_separator(path[at]))
            ++at;
        if (at < path.size())
            ++at;
    }
    return at;
}

} // namespace

bool is_our_plugin_file(const std::wstring& path, const payload& bytes) {
    // The version resource is read only when the bytes differ, as they do for another release.
    return same_bytes(path, bytes) || has_our_version(path);
}

std::wstring reparse_point_in(const std::wstring& path) {
    // "C:\a\b.dll" starts at 3 and is tested as "C:\a", then whole: a step ends before a separator
    // or at the path's last character.
    for (size_t at = first_step(path); at < path.size(); ++at) {
        const bool last = at + 1 == path.size();
        if (!is_separator(path[at]) && !last)
            continue;
        const std::wstring step = path.substr(0, last ? path.size() : at);
        // Empty before a leading separator, and ending in one where separators are doubled:
        // neither adds a step to test.
        if (step.empty() || is_separator(step.back()))
            continue;
        const DWORD attributes = GetFileAttributesW(step.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return step;
    }
    return L"";
}

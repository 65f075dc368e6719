#include "known_folder.h"

#include "win/unique.h"

#include <shlobj.h>

// SHGetFolderPathW, from the system's shell32 by its full path: the
// installer imports no more than it must at start-up.
outcome known_folder(int csidl, std::wstring& out) {
    using get_folder_fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    wchar_t system_dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return last_error(ERROR_BUFFER_OVERFLOW);
    win::unique_hmodule shell(
        LoadLibraryExW((std::wstring(system_dir) + L"\\shell32.dll").c_str(), nullptr, 0));
    if (!shell)
        return last_error();
    auto get_folder = reinterpret_cast<get_folder_fn>(
        reinterpret_cast<void*>(GetProcAddress(shell.get(), "SHGetFolderPathW")));
    if (!get_folder)
        return last_error();
    wchar_t path[MAX_PATH];
    const HRESULT hr = get_folder(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr))
        return windows_failure(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                                      : ERROR_PATH_NOT_FOUND);
    out = path;
    return std::nullopt;
}

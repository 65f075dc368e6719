#include "temp_file.h"

outcome create_temp_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                         win::unique_hfile& file) {
    const DWORD start = GetTickCount() ^ GetCurrentProcessId();
    for (DWORD i = 0; i <= 0xFFFF; ++i) {
        wchar_t unique[5];
        const DWORD n = (start + i) & 0xFFFF;
        for (int d = 3; d >= 0; --d)
            unique[3 - d] = L"0123456789ABCDEF"[(n >> (4 * d)) & 0xF];
        unique[4] = L'\0';
        name = dir + L"\\gly" + unique + extension;
        file.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return std::nullopt;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
    }
    return windows_failure(ERROR_FILE_EXISTS);
}

outcome replace_file(const std::wstring& dir, const std::wstring& target,
                     const std::function<outcome(HANDLE)>& write) {
    std::wstring temp;
    outcome written;
    {
        win::unique_hfile file;
        if (outcome bad = create_temp_file(dir, L".tmp", temp, file))
            return bad;
        written = write(file.get());
    }
    if (!written && !MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        written = last_error();
    if (written)
        DeleteFileW(temp.c_str());
    return written;
}

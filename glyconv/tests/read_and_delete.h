// Windows tests of glyconv.exe: the bytes a run left in a temporary file.
#pragma once

#include "win/unique.h"

#include <windows.h>

#include <string>

// The file's bytes (none when it cannot be opened); the file is deleted.
inline std::string read_and_delete(const std::wstring& path) {
    std::string text;
    {
        const win::unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        char chunk[4096];
        DWORD got;
        while (file && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got)
            text.append(chunk, got);
    }
    DeleteFileW(path.c_str());
    return text;
}

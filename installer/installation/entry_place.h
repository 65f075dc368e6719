// Where the entry in Apps and Features and the entry's copy of the
// installer are, in each hive.
#pragma once

#include "platform/failure.h"

#include <windows.h>

#include <string>

// The entry's key: Software\Microsoft\Windows\CurrentVersion\Uninstall\...
// in HKLM for all users, in HKCU for the current user alone. A 32-bit
// program's HKLM\Software is Wow6432Node on 64-bit Windows, which is where
// Windows lists 32-bit programs.
extern const wchar_t entry_key[];

// Where a hive's entry keeps its copy: for all users in Program Files (which
// only administrators may write), for one user in the user's local
// application data under Programs, where Windows keeps per-user programs.
struct entry_place {
    HKEY hive = nullptr;
    std::wstring folder;
    std::wstring copy;
};
outcome find_entry_place(HKEY hive, entry_place& out);

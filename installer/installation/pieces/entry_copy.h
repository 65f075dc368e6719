// The entry's copy of the installer, in a folder of its own: for all users
// in Program Files (which only administrators may write), for one user in
// the user's local application data under Programs, where Windows keeps
// per-user programs.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

struct entry_place {
    HKEY hive = nullptr;
    std::wstring folder;
    std::wstring copy;
};
// Where hive's entry keeps its copy.
outcome find_entry_place(HKEY hive, entry_place& out);

outcome find_entry_copies(std::vector<piece>& out);

// Where the entries' copies are or would go, there or not.
void entry_copy_places(std::vector<std::wstring>& out);

bool entry_copy_ours(piece& p);

outcome check_entry_copy(const piece& p);

outcome remove_entry_copy(piece& p);

outcome check_entry_copy_write(install_run& run);

outcome write_entry_copy(install_run& run);

// Through the handle that proves it ours, then its folder once empty.
void take_back_entry_copy(piece& p);

constexpr piece_row entry_copy_row = {piece_kind::entry_copy, L"the entry's copy of the installer",
                                      find_entry_copies,      entry_copy_ours,
                                      check_entry_copy,       remove_entry_copy,
                                      describe_file,          check_entry_copy_write,
                                      write_entry_copy,       take_back_entry_copy,
                                      entry_copy_places};

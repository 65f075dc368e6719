// The entry in Apps and Features, in either hive: its values, written here
// and proven here.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

// The entry's key: Software\Microsoft\Windows\CurrentVersion\Uninstall\...
// in HKLM for all users, in HKCU for the current user alone. A 32-bit
// program's HKLM\Software is Wow6432Node on 64-bit Windows, which is where
// Windows lists 32-bit programs.
extern const wchar_t entry_key[];

// The plug-in directory that our entry names.
std::wstring entry_install_location(HKEY hive);

outcome find_apps_entry_keys(std::vector<piece>& out);

bool apps_entry_ours(piece& p);

outcome check_apps_entry(const piece& p);

std::wstring describe_apps_entry(const piece& p);

outcome check_apps_entry_write(install_run&);

outcome write_apps_entry(install_run& run);

void take_back_apps_entry(piece& p);

// Whole, with any key inside it.
outcome remove_apps_entry(piece& p);

constexpr piece_row apps_entry_row = {piece_kind::apps_entry,
                                      L"the entry in Apps and Features",
                                      find_apps_entry_keys,
                                      apps_entry_ours,
                                      check_apps_entry,
                                      remove_apps_entry,
                                      describe_apps_entry,
                                      check_apps_entry_write,
                                      write_apps_entry,
                                      take_back_apps_entry,
                                      nullptr};

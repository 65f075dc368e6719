// The plug-in's entry in Apps and Features (Programs and Features, Add or
// Remove Programs on older Windows), and the copy of the installer that the
// entry's commands run. The copy lives in a folder of our own, not in the
// host's plug-in directory: the host's folder is not ours, may be writable by
// users whom an elevated removal must not trust, and is often gone (the
// messenger removed, the folder deleted by hand) when the user comes to
// remove the plug-in.
#pragma once

#include "platform/failure.h"
#include "platform/plugin_path.h"

#include <windows.h>

#include <string>
#include <vector>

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

// The installer's own program file.
std::wstring own_path();

// Writes the installer's own bytes into file, the main stream alone: the
// copies carry neither the download's mark of the web (its Zone.Identifier
// stream, which would put a security warning before every removal) nor its
// attributes (a read-only download would give a copy that cannot go).
outcome write_own_program(HANDLE file);

// Whether file, read from its start, holds the installer's own bytes.
bool holds_own_program(HANDLE file);

// After a successful installation: the copy, then the entry, for all users
// when the host lists the plug-in for all users, else for the current user.
// Another hive's entry of ours goes, so that there is only ever one. A
// failure leaves no half-written entry: an entry or a copy that this call
// created is taken back.
outcome write_apps_entry(const plugin_location& where);

// The entries and copies of ours, each proven by the table of the
// installation (installation.h).
struct apps_entries {
    std::vector<HKEY> hives;          // with our entry
    std::vector<std::wstring> copies; // our copies that are there

    bool empty() const { return hives.empty() && copies.empty(); }
};
apps_entries find_apps_entries();

// Deletes our copy at path through the handle that proves it ours and, once
// it is empty, its folder. Counts only when the file is really gone. A file
// there that is not ours (another program's, or one reached through a link)
// is left and logged, and counts as done: nothing of ours is there.
outcome delete_entry_copy(const std::wstring& copy);

// Renames our copy at path, through the handle that proves it ours, to a
// gly????.tmp name of its own in its folder (aside), for a deletion at the
// next restart that takes that file alone: a later installation's copy at
// path is not it. A running program's file can be renamed, not deleted.
outcome set_aside_entry_copy(const std::wstring& copy, std::wstring& aside);

// Deletes the entries' folders of ours that are there and empty: what an
// installation ended while it wrote its copy leaves.
void delete_empty_entry_folders();

// Whether path is our copy at one of the entries' places.
bool is_entry_copy(const std::wstring& path);

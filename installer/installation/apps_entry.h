// The plug-in's entry in Apps and Features (Programs and Features, Add or
// Remove Programs on older Windows), and the copy of the installer that the
// entry's commands run, as the hand-over to a temporary copy finds them in
// the installation's table. The copy lives in a folder of our own, not in the
// host's plug-in directory: the host's folder is not ours, may be writable by
// users whom an elevated removal must not trust, and is often gone (the
// messenger removed, the folder deleted by hand) when the user comes to
// remove the plug-in.
#pragma once

#include "platform/failure.h"

#include <windows.h>

#include <string>
#include <vector>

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

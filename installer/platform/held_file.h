// A file of the installation held from the moment it is looked at until it
// is deleted: the file through one handle, which is read to prove it ours
// and deleted through, and each folder on its path through a handle that
// lets nobody rename or delete it meanwhile. Nothing is looked up by path
// again between the proof and the deletion.
#pragma once

#include "failure.h"
#include "win/unique.h"

#include <windows.h>

#include <string>
#include <vector>

struct held_file {
    std::wstring path;
    // Opened without following a link at the end of the path, and without
    // sharing writing or deleting; read-only when that is refused (see
    // refused), so that the file can still be read and told apart.
    win::unique_hfile file;
    // The folders from below the root to the file's own, held without
    // sharing deletion, which a rename needs.
    std::vector<win::unique_hfile> folders;
    // Whether the file's own folder was opened so that it can go once empty.
    bool folder_deletable = false;
    // The error that the open for deletion gave, or 0 when the file is held
    // for deletion.
    DWORD refused = 0;
    // The first step of the path that is a link (a junction, a symbolic
    // link, a mount point), the file itself included; empty when none is.
    std::wstring link;
};

// What hold_file found.
enum class held { absent, open, unreadable };

// Opens path and every folder on it; with_folder, the file's own folder so
// that delete_held can delete it once it is empty. unreadable: the file is
// there but cannot even be read (another program holds it without sharing),
// with error the reason.
held hold_file(const std::wstring& path, bool with_folder, held_file& out, DWORD& error);

// The folder that path reaches, links and WoW64's redirection followed, held
// so that nobody renames or deletes it meanwhile; empty when it is not
// there.
win::unique_hfile hold_folder(const std::wstring& path);

// Whether the held file is directly in the folder that the handle holds:
// by the paths that Windows reached through the two handles, and where it
// cannot say (XP), by the identity of the file's folder as its path reaches
// it now.
bool is_directly_in(const held_file& f, HANDLE folder);

// The whole file, read through the handle.
bool read_held(const held_file& f, std::vector<BYTE>& bytes);

// Deletes the file through its handle: the delete disposition is set on the
// handle, and the file goes as it is closed. Counts only when the path
// finds no file afterwards (Wine reports an immutable file as deleted).
// Then the file's folder, through its handle, when it was held so and is
// empty; folder_gone says whether it went.
outcome delete_held(held_file& f, bool& folder_gone);

// Renames the open file (opened with DELETE access) to target, a path, over
// a file there when replace says so. Through the handle: the file renamed is
// the one written, whatever its old name now names. 0 or the error.
DWORD rename_through(HANDLE h, const std::wstring& target, bool replace);

// Gives the open file a second name, target, through its handle (a hard
// link), over a file there when replace says so: for a file that goes as
// its handle closes, the name it keeps. 0, or the error (a file system
// without hard links, FAT, refuses it).
DWORD link_through(HANDLE h, const std::wstring& target, bool replace);

// Deletes the folder at path when it is empty and no link, through the
// handle that looked at it: true when it went.
bool delete_empty_folder(const std::wstring& path);

// The file's folder: everything before the last backslash.
std::wstring folder_of(const std::wstring& path);

// The volume and index of what path reaches (a file or a folder), the way
// any program reaches it, links followed; false when nothing is there.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// Whether a and b name one file, whether or not it is there yet: one file by
// its identity when both reach one; else one name in one folder, the folders
// told apart by their identity. Short names, another case and links to a
// folder then make no second file of the same one.
bool names_one_file(const std::wstring& a, const std::wstring& b);

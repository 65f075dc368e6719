// New files of our own in a folder, for a write that must not touch the
// file it replaces until it is complete, and that nothing can strand: a file
// being written goes as its handle closes, whatever ends the process (a kill
// included), until it is whole and has its name.
#pragma once

#include "failure.h"
#include "win/unique.h"

#include <functional>
#include <string>
#include <vector>

// Creates dir\glyXXXX followed by extension, open for reading, writing and
// deleting, that goes when its handle closes from the moment it exists
// (FILE_FLAG_DELETE_ON_CLOSE): it stays only under a name that link_through
// gives it once it is whole.
outcome create_vanishing_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                              win::unique_hfile& file);

// Where a file system has no hard links: creates the same file, and sets its
// delete disposition at once; pending says whether the file
// system took it (the file is then gone when the handle closes, until
// keep_temp_file). The name is no longer than the plug-in's, so that it fits
// wherever the plug-in's path fits. CREATE_NEW never takes over an existing
// file, and a create that fails says why.
outcome create_temp_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                         win::unique_hfile& file, bool& pending);

// dir\glyXXXX followed by extension, XXXX the low 16 bits of n in
// hexadecimal: the names below.
std::wstring temp_file_name(const std::wstring& dir, const wchar_t* extension, DWORD n);

// Whether name is one that create_temp_file gives with that extension: gly,
// four hexadecimal digits, the extension.
bool is_temp_file_name(const std::wstring& name, const wchar_t* extension);

// The full paths of the files in dir that are named so.
std::vector<std::wstring> temp_files_in(const std::wstring& dir, const wchar_t* extension);

// Clears the delete disposition of a file that create_temp_file made, once
// it is whole: it then stays when its handle closes.
outcome keep_temp_file(HANDLE file);

// Writes a new file in dir through write, then gives it target's name in
// one step, through its handle: a hard link over target, or where the file
// system has none, a rename once its disposition is cleared. A reader of
// target sees the old file or the whole new one, and after a failure or a
// kill the new file is gone and target is as it was (but for a kill between
// the clearing and the rename, which leaves the whole file under its
// gly????.tmp name, for the removal to find by its bytes).
outcome replace_file(const std::wstring& dir, const std::wstring& target,
                     const std::function<outcome(HANDLE)>& write);

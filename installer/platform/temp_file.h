// A new file of our own in a folder, for a write that must not touch the
// file it replaces until it is complete.
#pragma once

#include "failure.h"
#include "win/unique.h"

#include <functional>
#include <string>

// Creates dir\glyXXXX followed by extension, open for writing. The name is
// no longer than the plug-in's, so that it fits wherever the plug-in's path
// fits. CREATE_NEW never takes over an existing file, and a create that
// fails says why.
outcome create_temp_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                         win::unique_hfile& file);

// Writes a new file in dir through write, then moves it over target in one
// step: a reader of target sees the old file or the whole new one, and after
// a failure the new file is gone and target is as it was.
outcome replace_file(const std::wstring& dir, const std::wstring& target,
                     const std::function<outcome(HANDLE)>& write);

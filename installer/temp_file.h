// A new file of our own in a folder, for a write that must not touch the
// file it replaces until it is complete.
#pragma once

#include "failure.h"
#include "win/unique.h"

#include <string>

// Creates dir\glyXXXX followed by extension, open for writing. The name is
// no longer than the plug-in's, so that it fits wherever the plug-in's path
// fits. CREATE_NEW never takes over an existing file, and a create that
// fails says why.
outcome create_temp_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                         win::unique_hfile& file);

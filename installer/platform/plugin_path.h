// Where the plug-in file goes in the host's plug-in directory, and whether
// that directory may be used at all.
#pragma once

#include "failure.h"

#include <string>

extern const wchar_t plugin_file_name[];

struct plugin_location {
    std::wstring dir;  // normalised, without a trailing backslash
    std::wstring file; // dir, a backslash and the plug-in's file name
};

// The directory comes from the registry. It is refused, before anything is
// written, when it names no directory, holds a character that no file name
// may hold, is not absolute, or would give the plug-in a path too long for a
// host to load it from.
outcome locate_plugin(const std::wstring& sPluginDir, plugin_location& out);

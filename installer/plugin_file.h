// Whether a file on the disk is a plug-in of ours, and whether its path goes
// through a link: what the removal asks before it deletes a file.
#pragma once

#include "payload.h"

#include <string>

// The file is the plug-in: its bytes are the payload's, or its version
// resource names it as ours (an earlier or later release). False when the
// file cannot be read or is anything else.
bool is_our_plugin_file(const std::wstring& path, const payload& bytes);

// The first step of the path, the file included, that is a reparse point (a
// junction, a symbolic link, a mount point), or the empty string. Deleting
// through one would delete wherever it leads.
std::wstring reparse_point_in(const std::wstring& path);

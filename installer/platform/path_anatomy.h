// The parts of a Windows path, parsed in one place: where its root ends
// ("C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\"), and so whether it is a full path at all.
#pragma once

#include <string>

// A separator: a backslash, and a slash too except after "\\?\", where the
// system takes a path literally.
bool is_path_separator(wchar_t c, bool slash_too = true);

// The length of the path's root, the separator after it included where
// there is one; 0 for a path that names no folder the same way for every
// program: a relative one ("Plugins", "C:Plugins", "\Plugins"), a device
// ("\\.\", "//?/"), a share without its share name, or a literal path of
// another kind.
size_t root_length(const std::wstring& path);

// Whether bytes read from the disk are a plug-in of ours, or an installer
// that carries one: what the removal asks, through the handle it holds,
// before it deletes a file.
#pragma once

#include "payload.h"

#include <windows.h>

#include <string>
#include <vector>

// The bytes are the plug-in: the payload's bytes, or a module whose version
// resource names it as ours (an earlier or later release).
bool is_our_plugin(const BYTE* data, size_t size, const payload& bytes);
inline bool is_our_plugin(const std::vector<BYTE>& file, const payload& bytes) {
    return is_our_plugin(file.data(), file.size(), bytes);
}

// The bytes are an installer of ours: a module whose "CUSTOM" 101 resource
// is the plug-in by the test above. A resource of that name alone says
// nothing: many installers carry one.
bool is_our_installer(const BYTE* data, size_t size, const payload& bytes);
inline bool is_our_installer(const std::vector<BYTE>& file, const payload& bytes) {
    return is_our_installer(file.data(), file.size(), bytes);
}

// "major.minor.build.revision" of the plug-in that the payload is; empty
// when it has no version resource.
std::wstring plugin_version(const payload& bytes);

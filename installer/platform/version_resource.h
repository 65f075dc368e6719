// The file version in a module's version resource, read without the version
// API: version.dll is no known DLL, so importing it would let a copy planted
// beside the installer in a download folder load first.
#pragma once

#include <windows.h>

#include <string>

// "major.minor.build.revision" from the fixed part of the module's
// VS_VERSION_INFO; empty when it has none.
std::wstring module_version(HMODULE module);

// The same for a VS_VERSION_INFO block of size bytes.
std::wstring block_version(const BYTE* block, size_t size);

// The same for a file, loaded as data only: none of its code runs.
std::wstring file_version(const std::wstring& path);

// The shell's folders, found without importing the shell at start-up.
#pragma once

#include "failure.h"

#include <string>

// The folder that csidl names (CSIDL_PROGRAM_FILES, CSIDL_LOCAL_APPDATA...).
outcome known_folder(int csidl, std::wstring& out);

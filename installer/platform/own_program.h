// The installer's own program file, which its copies are written from.
#pragma once

#include "failure.h"

#include <windows.h>

#include <string>

// The installer's own program file.
std::wstring own_path();

// Writes the installer's own bytes into file, the main stream alone: the
// copies carry neither the download's mark of the web (its Zone.Identifier
// stream, which would put a security warning before every removal) nor its
// attributes (a read-only download would give a copy that cannot go).
outcome write_own_program(HANDLE file);

// Whether file, read from its start, holds the installer's own bytes.
bool holds_own_program(HANDLE file);

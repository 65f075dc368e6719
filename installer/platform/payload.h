// The plug-in DLL that the installer carries as its "CUSTOM" 101 resource.
#pragma once

#include "failure.h"

struct payload {
    const void* data = nullptr;
    DWORD size = 0;
};

// The lookup names no language: the payload is found whatever its language.
outcome load_payload(payload& out);

// Writes the payload's bytes to the file and flushes them to the disk.
outcome write_payload(HANDLE file, const payload& bytes);

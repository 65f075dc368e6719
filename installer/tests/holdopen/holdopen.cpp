// holdopen PATH RELEASE [read|image]: opens PATH with no sharing at all, as a
// running host holds a loaded plug-in (or, with "read", sharing reading
// alone; with "image", maps it as a module, holding no handle, as a program
// that runs from it or has just ended does), says "held", and keeps it until
// the file RELEASE exists (or two minutes have passed).
#include "win/unique.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    const bool share_read = argc == 4 && std::wcscmp(argv[3], L"read") == 0;
    const bool image = argc == 4 && std::wcscmp(argv[3], L"image") == 0;
    if (argc != 3 && !share_read && !image) {
        std::fputs("usage: holdopen PATH RELEASE [read|image]\n", stderr);
        return 2;
    }
    win::unique_hfile h;
    win::unique_hmodule module;
    if (image)
        module.reset(LoadLibraryExW(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES));
    else
        h.reset(CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share_read ? FILE_SHARE_READ : 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h && !module) {
        std::fprintf(stderr, "holdopen: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    h.reset();
    module.reset();
    std::puts("released");
    return 0;
}

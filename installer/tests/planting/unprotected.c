/* unprotected NAME...: loads each DLL by name, as system code does, with
   nothing restricting where the system looks; prints where each came from.
   Beside planted copies it shows that they do load. */
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        HMODULE module = LoadLibraryW(argv[i]);
        wchar_t path[MAX_PATH];
        if (!module || !GetModuleFileNameW(module, path, MAX_PATH)) {
            fwprintf(stderr, L"unprotected: %ls did not load (error %lu)\n", argv[i],
                     GetLastError());
            failed = 1;
            continue;
        }
        wprintf(L"%ls: %ls\n", argv[i], path);
    }
    return failed;
}

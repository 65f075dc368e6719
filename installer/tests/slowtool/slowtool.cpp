// slowtool: stands in for regsvr32 where a test needs the tool still running
// while the installer is answered. It takes its time, then leaves a mark
// beside itself (slowtool.done) and ends with 0; it registers nothing.
#include "win/unique.h"

#include <windows.h>

int wmain() {
    Sleep(1500);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 16)
        return 1;
    wchar_t* slash = path + n;
    while (slash > path && slash[-1] != L'\\')
        --slash;
    lstrcpyW(slash, L"slowtool.done");
    const win::unique_hfile mark(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return mark ? 0 : 1;
}

/* A program that imports what Windows XP lacks: a function kernel32 gained in
   Vista, one advapi32 gained in Vista, and a DLL that is not Windows'. It is
   linked for subsystem version 6.0 (Vista) too. */
#include <windows.h>

__declspec(dllimport) int fixture_dependency(void);

int main(void) {
    ULONGLONG now = GetTickCount64();
    DWORD old = GetTickCount();
    LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NoSuchKey");
    return (int)(now + old + status) + fixture_dependency();
}

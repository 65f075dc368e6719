// readonlykey HKLM|HKCU PATH: leaves everyone nothing but read access to the
// key (creating it first), the way a limited user meets the local-machine
// hive. Wine enforces key access checks, so the installer then really meets
// ERROR_ACCESS_DENIED there.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "tests/support/read_only_key.h"
#include "win/unique.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: readonlykey HKLM|HKCU PATH\n");
        return 2;
    }
    HKEY hive = std::wcscmp(argv[1], L"HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    LONG rc = ERROR_SUCCESS;
    {
        win::unique_hkey key;
        rc = RegCreateKeyExW(hive, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                             nullptr);
        if (rc != ERROR_SUCCESS) {
            std::fwprintf(stderr, L"readonlykey: cannot create %ls: %ld\n", argv[2], rc);
            return 1;
        }
        rc = testsupport::make_read_only(key.get());
    }
    if (rc != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"readonlykey: cannot set the key's access: %ld\n", rc);
        return 1;
    }
    win::unique_hkey probe;
    if (RegOpenKeyExW(hive, argv[2], 0, KEY_ALL_ACCESS, probe.put()) == ERROR_SUCCESS) {
        std::fwprintf(stderr, L"readonlykey: the key still grants full access\n");
        return 1;
    }
    return 0;
}

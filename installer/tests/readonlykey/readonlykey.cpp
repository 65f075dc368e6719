// readonlykey HKLM|HKCU PATH: leaves everyone nothing but read access to the
// key (creating it first), the way a limited user meets the local-machine
// hive. Wine enforces key access checks, so the installer then really meets
// ERROR_ACCESS_DENIED there.
#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: readonlykey HKLM|HKCU PATH\n");
        return 2;
    }
    HKEY hive = std::wcscmp(argv[1], L"HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key;
    LONG rc = RegCreateKeyExW(hive, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"readonlykey: cannot create %ls: %ld\n", argv[2], rc);
        return 1;
    }
    EXPLICIT_ACCESSW ea = {};
    ea.grfAccessPermissions = KEY_READ;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL acl = nullptr;
    rc = SetEntriesInAclW(1, &ea, nullptr, &acl);
    if (rc == ERROR_SUCCESS)
        rc = SetSecurityInfo(key, SE_REGISTRY_KEY,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"readonlykey: cannot set the key's access: %ld\n", rc);
        return 1;
    }
    HKEY probe;
    if (RegOpenKeyExW(hive, argv[2], 0, KEY_ALL_ACCESS, &probe) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        std::fwprintf(stderr, L"readonlykey: the key still grants full access\n");
        return 1;
    }
    return 0;
}

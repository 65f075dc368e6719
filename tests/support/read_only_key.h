// Gives everyone read access to a registry key and nothing else, the way a
// user of limited rights meets the local-machine hive. Wine checks key access,
// so a full-access open of the key then fails with ERROR_ACCESS_DENIED.
#pragma once

#include <windows.h>
#include <aclapi.h>

namespace testsupport {

// The key's own access, and that of keys created below it later.
inline LONG make_read_only(HKEY key) {
    EXPLICIT_ACCESSW ea = {};
    ea.grfAccessPermissions = KEY_READ;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL acl = nullptr;
    LONG rc = SetEntriesInAclW(1, &ea, nullptr, &acl);
    if (rc == ERROR_SUCCESS)
        rc = SetSecurityInfo(key, SE_REGISTRY_KEY,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    return rc;
}

} // namespace testsupport

// Deleting a registry key with everything below it, for the DLL's own
// registration and the installer's removal alike. Header only, allocating
// nothing: the DLL has no C++ runtime allocator.
#pragma once

#include "win/unique.h"

#include <windows.h>

namespace win {

namespace detail {

inline FARPROC advapi32_function(const char* name) noexcept {
    HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
    return advapi32 ? GetProcAddress(advapi32, name) : nullptr;
}

// RegDeleteKeyW deletes in the program's own view; RegDeleteKeyExW, which
// 32-bit XP lacks, in the one named. Only 64-bit Windows has another view.
inline LSTATUS delete_key(HKEY parent, const wchar_t* name, REGSAM view) noexcept {
    using delete_ex_fn = LONG(WINAPI*)(HKEY, const wchar_t*, REGSAM, DWORD);
    if (view) {
        auto delete_ex = reinterpret_cast<delete_ex_fn>(
            reinterpret_cast<void*>(advapi32_function("RegDeleteKeyExW")));
        if (delete_ex)
            return delete_ex(parent, name, view, 0);
    }
    return RegDeleteKeyW(parent, name);
}

// Our own walk, for XP, which has no RegDeleteTreeW, and for what that call
// leaves: a subkey that cannot be deleted is passed over and keeps its
// place, so the next one follows it; the first failure is the answer.
inline LSTATUS delete_below(HKEY key, REGSAM view) noexcept {
    LSTATUS first = ERROR_SUCCESS;
    wchar_t child[256]; // a key name has at most 255 characters
    for (DWORD index = 0;;) {
        DWORD length = sizeof child / sizeof child[0];
        LSTATUS status =
            RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_SUCCESS) {
            unique_hkey sub;
            status = RegOpenKeyExW(key, child, 0, KEY_ENUMERATE_SUB_KEYS | view, sub.put());
            if (status == ERROR_SUCCESS)
                status = delete_below(sub.get(), view);
            sub.reset();
            if (status == ERROR_SUCCESS)
                status = delete_key(key, child, view);
            // Deleted meanwhile by someone else.
            if (status == ERROR_FILE_NOT_FOUND)
                status = ERROR_SUCCESS;
        } else if (status != ERROR_MORE_DATA) {
            return first != ERROR_SUCCESS ? first : status;
        }
        if (status != ERROR_SUCCESS) {
            if (first == ERROR_SUCCESS)
                first = status;
            ++index;
        }
    }
    return first;
}

} // namespace detail

// Deletes parent\name with every key below it, in the registry view named
// (KEY_WOW64_64KEY, KEY_WOW64_32KEY, or 0 for the program's own). Takes
// RegDeleteTreeW where Windows has it (Vista and later: looked up, so that
// the program still loads on XP), and walks the tree itself otherwise or
// when that call fails. As much goes as can; the first failure is the
// answer, and a key that is not there is ERROR_FILE_NOT_FOUND.
inline LSTATUS delete_tree(HKEY parent, const wchar_t* name, REGSAM view = 0) noexcept {
    if (!name || !*name)
        return ERROR_INVALID_PARAMETER; // the parent itself would go
    unique_hkey key;
    LSTATUS status = RegOpenKeyExW(
        parent, name, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | DELETE | view,
        key.put());
    // A key that may not be written may still be read: the walk then says
    // which of its keys refused.
    if (status == ERROR_ACCESS_DENIED)
        status = RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS | view, key.put());
    if (status != ERROR_SUCCESS)
        return status;
    using delete_tree_fn = LONG(WINAPI*)(HKEY, const wchar_t*);
    auto system_tree = reinterpret_cast<delete_tree_fn>(
        reinterpret_cast<void*>(detail::advapi32_function("RegDeleteTreeW")));
    if (!system_tree || system_tree(key.get(), nullptr) != ERROR_SUCCESS)
        status = detail::delete_below(key.get(), view);
    key.reset();
    const LSTATUS deleted = detail::delete_key(parent, name, view);
    return status != ERROR_SUCCESS ? status : deleted;
}

} // namespace win

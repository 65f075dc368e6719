// A file's information set through its handle: its delete disposition (a
// file that has it is gone when its last handle closes, however the process
// ends), its name and its other names (hard links). SetFileInformationByHandle on Vista and later,
// NtSetInformationFile on XP; both looked up, so that a program that uses
// this still loads on XP.
#pragma once

#include <windows.h>

namespace win {

// One class of information through NtSetInformationFile, which every
// version has (XP's kernel32 has no SetFileInformationByHandle, and no
// version has a class of its own for every one of these).
inline DWORD set_nt_file_info(HANDLE h, int nt_class, void* info, DWORD size) {
    using nt_set_fn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);
    using to_win32_fn = ULONG(WINAPI*)(LONG);
    static const auto nt_set = reinterpret_cast<nt_set_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    static const auto to_win32 = reinterpret_cast<to_win32_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    if (!nt_set || !to_win32)
        return ERROR_PROC_NOT_FOUND;
    struct {
        LONG status;
        ULONG_PTR information;
    } io = {};
    const LONG status = nt_set(h, &io, info, size, nt_class);
    return status >= 0 ? ERROR_SUCCESS : to_win32(status);
}

// One class of information, by its number for SetFileInformationByHandle
// and for NtSetInformationFile. ERROR_SUCCESS, or the error it met.
inline DWORD set_file_info(HANDLE h, int win32_class, int nt_class, void* info, DWORD size) {
    // The headers for XP have neither the call nor its classes and structures.
    using set_info_fn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    static const auto set_info = reinterpret_cast<set_info_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle")));
    if (set_info)
        return set_info(h, win32_class, info, size) ? ERROR_SUCCESS : GetLastError();
    return set_nt_file_info(h, nt_class, info, size);
}

// ERROR_SUCCESS, or the error that setting it met.
inline DWORD set_delete_disposition(HANDLE h, bool on = true) {
    BOOLEAN delete_file = on ? TRUE : FALSE; // FILE_DISPOSITION_INFO
    return set_file_info(h, 4 /* FileDispositionInfo */, 13 /* FileDispositionInformation */,
                         &delete_file, sizeof delete_file);
}

// FILE_RENAME_INFO, which is FILE_RENAME_INFORMATION too, and has the
// layout of FILE_LINK_INFORMATION: the name follows.
struct rename_info {
    BOOLEAN replace;
    HANDLE root;
    DWORD length;
    WCHAR name[1];
};

} // namespace win

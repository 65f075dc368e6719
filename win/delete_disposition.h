// A file's delete disposition set or cleared through its handle: a file
// that has it is gone when its last handle closes, however the process
// ends. SetFileInformationByHandle on Vista and later, NtSetInformationFile
// on XP; both looked up, so that a program that uses this still loads on XP.
#pragma once

#include <windows.h>

namespace win {

// ERROR_SUCCESS, or the error that setting it met.
inline DWORD set_delete_disposition(HANDLE h, bool on = true) {
    // The headers for XP have neither the call nor its class and structure.
    using set_info_fn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    const int file_disposition_info = 4; // FileDispositionInfo
    using nt_set_fn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);
    BOOLEAN delete_file = on ? TRUE : FALSE; // FILE_DISPOSITION_INFO
    static const auto set_info = reinterpret_cast<set_info_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle")));
    if (set_info)
        return set_info(h, file_disposition_info, &delete_file, sizeof delete_file)
                   ? ERROR_SUCCESS
                   : GetLastError();
    static const auto nt_set = reinterpret_cast<nt_set_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    using to_win32_fn = ULONG(WINAPI*)(LONG);
    static const auto to_win32 = reinterpret_cast<to_win32_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    if (!nt_set || !to_win32)
        return ERROR_PROC_NOT_FOUND;
    struct {
        LONG status;
        ULONG_PTR information;
    } io = {};
    const int file_disposition_information = 13;
    const LONG status =
        nt_set(h, &io, &delete_file, sizeof delete_file, file_disposition_information);
    return status >= 0 ? ERROR_SUCCESS : to_win32(status);
}

} // namespace win

// craftrelay PROGRAM FIRST TAIL: another program's crafted call of a removal's
// hand-over. It makes a pipe of its own and starts PROGRAM with TAIL as its
// command-line tail, inheriting the pipe's write end and a handle to FIRST:
// "self" for this program, or the file name of a running process (an
// installer of ours at its box, say). In TAIL, {pipe} is the write end's
// handle, {pid} FIRST's process id and {process} the handle to it. Prints
// "exit: CODE" with the whole exit code, which it also returns.
#include "win/unique.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

DWORD process_named(const std::wstring& name) {
    // The snapshot fails with INVALID_HANDLE_VALUE, as CreateFile does.
    const win::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, entry.szExeFile, -1, name.c_str(),
                           -1) == CSTR_EQUAL)
            return entry.th32ProcessID;
    return 0;
}

void replace_all(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    for (size_t at = text.find(what); at != std::wstring::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring number(HANDLE h) {
    return std::to_wstring(reinterpret_cast<UINT_PTR>(h));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: craftrelay PROGRAM self|NAME TAIL\n", stderr);
        return 2;
    }
    const std::wstring first_name = argv[2];
    const DWORD first = first_name == L"self" ? GetCurrentProcessId() : process_named(first_name);
    if (!first) {
        std::fprintf(stderr, "craftrelay: no process %ls\n", argv[2]);
        return 2;
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    win::unique_handle read_end, write_end;
    if (!CreatePipe(read_end.put(), write_end.put(), &inheritable, 0)) {
        std::fputs("craftrelay: no pipe\n", stderr);
        return 2;
    }
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    const win::unique_handle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, first));
    std::wstring tail = argv[3];
    replace_all(tail, L"{pipe}", number(write_end.get()));
    replace_all(tail, L"{pid}", std::to_wstring(first));
    replace_all(tail, L"{process}", number(process.get()));
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\" " + tail;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[1], &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "craftrelay: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    const win::unique_handle child(pi.hProcess), thread(pi.hThread);
    // Whatever it writes into the pipe stays there: the buffer takes an
    // outcome, and nobody here waits for one.
    DWORD code = 0;
    if (WaitForSingleObject(child.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(child.get(), 1);
        std::fputs("craftrelay: the program did not end\n", stderr);
        return 2;
    }
    GetExitCodeProcess(child.get(), &code);
    std::printf("exit: %lu\n", code);
    return static_cast<int>(code);
}

#include "removal_relay.h"

#include "apps_entry.h"
#include "exit_codes.h"
#include "install_log.h"
#include "single_instance.h"
#include "temp_file.h"
#include "uninstall.h"
#include "win/unique.h"

#include <windows.h>

#include <cwchar>

namespace {

// The first process holds the installer lock while the temporary copy
// works; once it has ended, the copy waits this long for the lock before it
// deletes the copy's file, so that it never deletes under an installation
// that has started meanwhile.
const DWORD lock_wait_ms = 60000;
// The first process's file can be held a moment after it has ended (a
// virus scanner, the system's image cache).
const DWORD delete_tries = 50;
const DWORD delete_pause_ms = 100;
// How long a temporary copy that failed may take to end after it has said so.
const DWORD failed_end_wait_ms = 5000;

std::wstring temp_dir() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    if (n == 0 || n > MAX_PATH)
        return L"";
    std::wstring dir(path, n);
    while (!dir.empty() && dir.back() == L'\\')
        dir.pop_back();
    return dir;
}

// The temporary folder is the user's: his programs that run without
// elevation may write there. So once written, the copy is opened again
// closed to writing and renaming, and held so until it has started, and it
// runs only when it still holds this program's bytes.
outcome make_temporary_copy(const std::wstring& dir, std::wstring& temp, win::unique_hfile& held) {
    outcome written;
    {
        win::unique_hfile file;
        if (outcome bad = create_temp_file(dir, L".exe", temp, file))
            return bad;
        written = write_own_program(file.get());
    }
    if (!written) {
        held.reset(CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held)
            written = last_error();
        else if (!holds_own_program(held.get()))
            written = failure{relay_failed, L"The temporary copy of the installer, " + temp +
                                                L", was changed by another program before it "
                                                L"could run. Nothing was removed."};
    }
    if (written) {
        held.reset();
        DeleteFileW(temp.c_str());
    }
    return written;
}

// The hand-over: "PIPE,PROCESS,COPY", the inherited write end of the pipe
// that takes the outcome, the first process (to wait for), and its file.
std::wstring handover(HANDLE pipe, HANDLE process, const std::wstring& copy) {
    return std::to_wstring(reinterpret_cast<UINT_PTR>(pipe)) + L"," +
           std::to_wstring(reinterpret_cast<UINT_PTR>(process)) + L"," + copy;
}

bool parse_handover(const std::wstring& text, HANDLE& pipe, HANDLE& process, std::wstring& copy) {
    const size_t first = text.find(L',');
    const size_t second = first == std::wstring::npos ? first : text.find(L',', first + 1);
    if (second == std::wstring::npos)
        return false;
    wchar_t* end = nullptr;
    const unsigned long p = std::wcstoul(text.c_str(), &end, 10);
    if (end != text.c_str() + first)
        return false;
    const unsigned long h = std::wcstoul(text.c_str() + first + 1, &end, 10);
    if (end != text.c_str() + second)
        return false;
    pipe = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(p));
    process = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(h));
    copy = text.substr(second + 1);
    return true;
}

struct relay_outcome {
    int exit_code = exit_failed;
    std::wstring error_text;
    // Whether the temporary copy said it, and so logged its failure itself.
    bool said = false;
};

// The outcome as the temporary copy sends it: the exit code, then the error
// box's text, if any, in UTF-16.
void send_outcome(HANDLE pipe, int exit_code, const std::wstring& error_text) {
    std::wstring message(2, L'\0');
    const DWORD code = static_cast<DWORD>(exit_code);
    CopyMemory(&message[0], &code, sizeof code);
    message += error_text;
    DWORD written = 0;
    WriteFile(pipe, message.data(), static_cast<DWORD>(message.size() * sizeof(wchar_t)), &written,
              nullptr);
}

// Reads until the temporary copy closes its end. One that ended without a
// word (killed, crashed) may have stopped anywhere: that is a failure,
// whatever its own exit code, which the description gives.
relay_outcome receive_outcome(HANDLE pipe, HANDLE process) {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    relay_outcome out;
    if (bytes.size() >= sizeof(DWORD)) {
        DWORD code = 0;
        CopyMemory(&code, bytes.data(), sizeof code);
        out.exit_code = static_cast<int>(code);
        out.error_text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + sizeof code),
                              (bytes.size() - sizeof code) / sizeof(wchar_t));
        out.said = true;
        return out;
    }
    DWORD code = exit_failed;
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &code);
    out.error_text = removal_error_text(failure{
        relay_failed, L"The temporary copy of the installer that did the removal ended with exit "
                      L"code " +
                          std::to_wstring(code) + L" and did not say how the removal went."});
    return out;
}

outcome run_temporary_copy(const std::wstring& temp, const std::wstring& dir,
                           const std::wstring& self, relay_outcome& out, win::unique_hfile& held) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    win::unique_handle read_end, write_end, first;
    {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, &inheritable, 0))
            return last_error();
        read_end.reset(r);
        write_end.reset(w);
    }
    HANDLE me = nullptr;
    if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me,
                         SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0))
        return last_error();
    first.reset(me);

    std::wstring command =
        L"\"" + temp + L"\" /relay \"" + handover(write_end.get(), first.get(), self) + L"\"";
    if (!log_path().empty())
        command += L" /log \"" + log_path() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // In the temporary folder, so that no process has the copy's folder as
    // its current directory when it is to go.
    if (!CreateProcessW(temp.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &si, &pi))
        return last_error();
    win::unique_handle process(pi.hProcess);
    CloseHandle(pi.hThread);
    // Its image now keeps the file from being written.
    held.reset();
    // Only the temporary copy's end is left open, so that its end is the
    // pipe's end.
    write_end.reset();
    first.reset();
    log_line(L"the removal runs in " + temp + L" (process " + std::to_wstring(pi.dwProcessId) +
             L")");
    out = receive_outcome(read_end.get(), process.get());
    // A temporary copy that failed, or was killed, ends at once (one that
    // succeeded waits for this process to end, to delete the copy's file):
    // then its own file can go now, not at the next restart.
    if (out.exit_code != exit_success &&
        WaitForSingleObject(process.get(), failed_end_wait_ms) == WAIT_OBJECT_0)
        DeleteFileW(temp.c_str());
    return std::nullopt;
}

// The first process's file, once that process has ended; at the next
// restart when it cannot go now.
void delete_first_copy(const std::wstring& copy) {
    for (DWORD i = 0; i < delete_tries; ++i) {
        if (!delete_entry_copy(copy))
            return;
        Sleep(delete_pause_ms);
    }
    const std::wstring folder = copy.substr(0, copy.rfind(L'\\'));
    const bool later = MoveFileExW(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
                       MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    log_line(copy + (later ? L" cannot be deleted now: it goes at the next restart"
                           : L" cannot be deleted, error " + std::to_wstring(GetLastError())));
}

} // namespace

bool running_from_entry_copy() {
    const std::wstring self = own_path();
    return !self.empty() && is_entry_copy(self);
}

int remove_through_temporary_copy(const installer_options& options) {
    if (!options.silent && !confirm_removal())
        return exit_cancelled;
    const std::wstring self = own_path();
    const std::wstring dir = temp_dir();
    relay_outcome out;
    std::wstring temp;
    win::unique_hfile held;
    log_start(L"copying the installer to the temporary folder");
    outcome bad = log_end(dir.empty() ? last_error(ERROR_PATH_NOT_FOUND)
                                      : make_temporary_copy(dir, temp, held));
    if (!bad)
        bad = run_temporary_copy(temp, dir, self, out, held);
    if (bad) {
        // Nothing was removed: the entry stays, for another try.
        held.reset();
        if (!temp.empty())
            DeleteFileW(temp.c_str());
        out.exit_code = exit_failed;
        out.error_text = removal_error_text(*bad);
        log_error_box(out.error_text, !options.silent);
    } else if (!out.said) {
        log_error_box(out.error_text, !options.silent);
    }
    log_line(L"the removal ended with exit code " + std::to_wstring(out.exit_code));
    if (!options.silent)
        show_removal_outcome(out.exit_code, out.error_text);
    return out.exit_code;
}

int relayed_removal(const installer_options& options) {
    HANDLE pipe = nullptr, first = nullptr;
    std::wstring copy;
    // Only a first process that waits, and that runs from our copy, makes a
    // hand-over: typed by hand, the switch is refused.
    if (!parse_handover(options.relay, pipe, first, copy) || GetFileType(pipe) != FILE_TYPE_PIPE ||
        GetProcessId(first) == 0 || GetProcessId(first) == GetCurrentProcessId() ||
        WaitForSingleObject(first, 0) != WAIT_TIMEOUT || !is_entry_copy(copy))
        return exit_unknown_switch;
    std::wstring error_text;
    const int exit_code = Uninstall(true, copy, &error_text);
    send_outcome(pipe, exit_code, error_text);
    CloseHandle(pipe);
    if (exit_code == exit_success) {
        WaitForSingleObject(first, INFINITE);
        // An installation that started meanwhile owns the copy again.
        if (take_installer_lock(lock_wait_ms) && find_apps_entries().hives.empty())
            delete_first_copy(copy);
    }
    CloseHandle(first);
    // This file runs until the process ends.
    if (MoveFileExW(own_path().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        log_line(L"this temporary copy goes at the next restart");
    return exit_code;
}

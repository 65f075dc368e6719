#include "removal_relay.h"

#include "installation/apps_entry.h"
#include "platform/own_program.h"
#include "platform/exit_codes.h"
#include "platform/held_file.h"
#include "platform/install_log.h"
#include "single_instance.h"
#include "platform/temp_file.h"
#include "uninstall.h"
#include "win/same_path.h"
#include "win/unique.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace {

// The temporary copy waits this long for the lock that the first process
// lets go of once the copy is ready: another installer may take it between.
const DWORD lock_wait_ms = 60000;
// The first process's file can be held a moment after it has ended (a
// virus scanner, the system's image cache).
const DWORD delete_tries = 50;
const DWORD delete_pause_ms = 100;
// How long a temporary copy that failed may take to end after it has said so.
const DWORD failed_end_wait_ms = 5000;
// What the temporary copy sends first: it holds its own file and goes on to
// take the lock. An exit code is never this.
const DWORD ready_marker = 0xFFFFFFFF;

// The long form of a path that exists: the temporary folder may be given in
// short names (a user name longer than eight letters), the system's own
// answers in long ones.
std::wstring long_path(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return n == 0 || n >= MAX_PATH * 2 ? path : std::wstring(buffer, n);
}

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

// A temporary copy of ours: of our name, directly in this user's temporary
// folder.
bool is_temporary_copy_path(const std::wstring& path) {
    const std::wstring dir = temp_dir();
    return !dir.empty() && is_temp_file_name(path.substr(path.rfind(L'\\') + 1), L".exe") &&
           win::same_path(long_path(folder_of(path)), long_path(dir));
}

enum class deletion { deleted, absent, not_ours, held, failed };

// Deletes a temporary copy when it holds this program's bytes, all of them
// and no more, and is a plain file: held from the look until the deletion,
// closed to writing and deleting by anyone else, proven through that handle
// and deleted through it. A copy is written so that a kill leaves none cut
// short, so an empty file or a start of ours is nobody's we can tell, and
// stays. A program that runs from the file holds it (every installer holds
// its own file from its start), so that one is held.
deletion delete_temporary_copy(const std::wstring& path) {
    held_file f;
    DWORD error = ERROR_SUCCESS;
    const held found = hold_file(path, false, f, error);
    if (found == held::absent)
        return deletion::absent;
    if (found != held::open || f.refused != ERROR_SUCCESS)
        return deletion::held;
    BY_HANDLE_FILE_INFORMATION info;
    if (!f.link.empty() || !GetFileInformationByHandle(f.file.get(), &info) ||
        info.nNumberOfLinks != 1 || !holds_own_program(f.file.get()))
        return deletion::not_ours;
    bool folder_gone = false;
    return delete_held(f, folder_gone) ? deletion::failed : deletion::deleted;
}

// From the moment it exists, whatever ends which process when. A standard
// user may not schedule: his copy is left to the next run of the installer.
void schedule_deletion(const std::wstring& temp) {
    if (MoveFileExW(temp.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        log_line(temp + L" is deleted at the next restart at the latest");
        return;
    }
    const failure bad = last_error();
    log_line(temp + L" cannot be scheduled for deletion at the next restart, error " +
             std::to_wstring(bad.number) + L": " + bad.description +
             L" A later run of the installer deletes it.");
}

// Writes the copy so that no kill leaves a part of it: a file that goes as
// its handle closes, given its gly????.exe name through that handle once it
// is whole (a hard link; the temporary name goes with the handle). Where the
// file system has no hard links, the copy is written under its own name with
// its delete disposition set until it is whole. It is scheduled for deletion
// at the next restart as soon as it has its name.
outcome write_copy_whole(const std::wstring& dir, std::wstring& temp) {
    {
        std::wstring vanishing_name;
        win::unique_hfile vanishing;
        temp.clear();
        if (outcome bad = create_vanishing_file(dir, L".tmp", vanishing_name, vanishing))
            return bad;
        if (outcome bad = write_own_program(vanishing.get()))
            return bad;
        const DWORD start = GetTickCount() ^ GetCurrentProcessId();
        for (DWORD i = 0; i <= 0xFFFF; ++i) {
            temp = temp_file_name(dir, L".exe", start + i);
            const DWORD code = link_through(vanishing.get(), temp, false);
            if (code == ERROR_SUCCESS) {
                schedule_deletion(temp);
                return std::nullopt;
            }
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
                break;
        }
    }
    win::unique_hfile file;
    bool pending = false;
    if (outcome bad = create_temp_file(dir, L".exe", temp, file, pending)) {
        temp.clear();
        return bad;
    }
    schedule_deletion(temp);
    outcome written = write_own_program(file.get());
    if (!written && pending)
        written = keep_temp_file(file.get());
    if (written) {
        file.reset();
        if (!pending)
            DeleteFileW(temp.c_str());
        temp.clear();
    }
    return written;
}

// The temporary folder is the user's: his programs that run without
// elevation may write there. So once written, the copy is opened again
// closed to writing and renaming, and held so until it has started, and it
// runs only when it still holds this program's bytes.
outcome make_temporary_copy(const std::wstring& dir, std::wstring& temp, win::unique_hfile& held) {
    outcome written = write_copy_whole(dir, temp);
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
    // A copy that is there but cannot run: ours, by the name we gave it.
    if (written && !temp.empty()) {
        held.reset();
        DeleteFileW(temp.c_str());
    }
    return written;
}

// The hand-over: "PIPE,FIRST,TEMP": the inherited write end of the pipe
// that takes the outcome, the first process's id, and the temporary copy's
// file as the first process wrote it.
std::wstring handover(HANDLE pipe, DWORD first, const std::wstring& temp) {
    return std::to_wstring(reinterpret_cast<UINT_PTR>(pipe)) + L"," + std::to_wstring(first) +
           L"," + temp;
}

// Decimal digits only, at most nine: no sign, no blank, no overflow.
bool parse_number(const std::wstring& text, DWORD& value) {
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<DWORD>(c - L'0');
    }
    return true;
}

bool parse_handover(const std::wstring& text, HANDLE& pipe, DWORD& first, std::wstring& temp) {
    const size_t one = text.find(L',');
    const size_t two = one == std::wstring::npos ? one : text.find(L',', one + 1);
    DWORD pipe_value = 0;
    if (two == std::wstring::npos || !parse_number(text.substr(0, one), pipe_value) ||
        !parse_number(text.substr(one + 1, two - one - 1), first) || two + 1 == text.size())
        return false;
    pipe = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(pipe_value));
    temp = text.substr(two + 1);
    return true;
}

DWORD parent_process_id() {
    win::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == GetCurrentProcessId())
            return entry.th32ParentProcessID;
    return 0;
}

// The file that a process runs: QueryFullProcessImageNameW on Vista and
// later, the process's first module on XP.
std::wstring process_image(HANDLE process, DWORD id) {
    using query_fn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    const auto query = reinterpret_cast<query_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    if (query) {
        wchar_t buffer[MAX_PATH * 2];
        DWORD n = MAX_PATH * 2;
        return query(process, 0, buffer, &n) ? std::wstring(buffer, n) : L"";
    }
    win::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    return snapshot && Module32FirstW(snapshot.get(), &module) ? module.szExePath : L"";
}

// A file, opened now, that holds this program's bytes: a running program's
// file is open to reading.
bool file_holds_own_program(const std::wstring& path) {
    win::unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && holds_own_program(file.get());
}

struct accepted_handover {
    // Inherited, by a number that the command line gives: owned only once
    // the hand-over is accepted, so that a crafted number never closes a
    // handle of another part of this process.
    HANDLE pipe = nullptr;
    win::unique_handle first;
    std::wstring copy; // the first process's file: the entry's copy
};

// Only a first process of ours makes a hand-over: the process that started
// this one, running, from our copy at our place, which holds our bytes; its
// pipe is the one this process inherited from it. This process is the
// temporary copy that it wrote. Anything else says why, for the log.
std::wstring check_handover(const std::wstring& text, accepted_handover& out) {
    DWORD first_id = 0;
    std::wstring temp;
    if (!parse_handover(text, out.pipe, first_id, temp))
        return L"the hand-over \"" + text + L"\" is not one";
    if (GetFileType(out.pipe) != FILE_TYPE_PIPE)
        return L"the hand-over names no pipe";
    if (first_id == 0 || first_id != parent_process_id())
        return L"process " + std::to_wstring(first_id) + L" did not start this one";
    out.first.reset(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, first_id));
    if (!out.first || WaitForSingleObject(out.first.get(), 0) != WAIT_TIMEOUT)
        return L"process " + std::to_wstring(first_id) + L" is not running";
    out.copy = process_image(out.first.get(), first_id);
    if (out.copy.empty() || !is_entry_copy(out.copy) || !file_holds_own_program(out.copy))
        return L"process " + std::to_wstring(first_id) + L" runs " +
               (out.copy.empty() ? L"an unknown file" : out.copy) +
               L", not the installer's copy of the entry";
    const std::wstring self = own_path();
    if (!win::same_path(self, temp) || !is_temporary_copy_path(temp))
        return L"this program, " + self + L", is not the temporary copy " + temp +
               L" in the temporary folder";
    return L"";
}

void send(HANDLE pipe, const std::wstring& message) {
    DWORD written = 0;
    WriteFile(pipe, message.data(), static_cast<DWORD>(message.size() * sizeof(wchar_t)), &written,
              nullptr);
}

std::wstring as_text(DWORD value) {
    std::wstring text(2, L'\0');
    CopyMemory(&text[0], &value, sizeof value);
    return text;
}

struct relay_outcome {
    int exit_code = exit_failed;
    std::wstring error_text;
    // Whether the temporary copy said it, and so logged its failure itself.
    bool said = false;
};

// Reads until the pipe holds n bytes more, or the temporary copy has closed
// its end.
bool read_some(HANDLE pipe, std::string& bytes, size_t n) {
    const size_t want = bytes.size() + n;
    char buffer[4096];
    while (bytes.size() < want) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer,
                      static_cast<DWORD>(std::min(sizeof buffer, want - bytes.size())), &got,
                      nullptr) ||
            got == 0)
            return false;
        bytes.append(buffer, got);
    }
    return true;
}

// The outcome as the temporary copy sends it after its marker: the exit
// code, then the error box's text, if any, in UTF-16, until it closes its
// end. One that ended without a word (killed, crashed, or refused) may have
// stopped anywhere: that is a failure, whatever its own exit code, which
// the description gives.
relay_outcome receive_outcome(HANDLE pipe, HANDLE process, bool ready) {
    std::string bytes;
    if (ready)
        while (read_some(pipe, bytes, 1)) {
        }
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

// The temporary copy's file, once it has ended: the first process wrote it.
void delete_ended_copy(const std::wstring& temp) {
    switch (delete_temporary_copy(temp)) {
    case deletion::deleted:
        log_line(L"deleted " + temp);
        break;
    case deletion::absent:
        break;
    default:
        log_line(L"left " + temp + L", which cannot be deleted now, error " +
                 std::to_wstring(GetLastError()) + L": a later run of the installer deletes it");
    }
}

outcome run_temporary_copy(const std::wstring& temp, const std::wstring& dir, relay_outcome& out,
                           win::unique_hfile& held) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    win::unique_handle read_end, write_end;
    {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, &inheritable, 0))
            return last_error();
        read_end.reset(r);
        write_end.reset(w);
    }
    if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
        return last_error();

    std::wstring command = L"\"" + temp + L"\" /relay \"" +
                           handover(write_end.get(), GetCurrentProcessId(), temp) + L"\"";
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
    win::unique_handle thread(pi.hThread);
    // Only the temporary copy's end is left open, so that its end is the
    // pipe's end.
    write_end.reset();
    log_line(L"the removal runs in " + temp + L" (process " + std::to_wstring(pi.dwProcessId) +
             L")");
    // Once it holds its own file, the copy needs this process's hold no
    // more, and it takes the lock; until then no other installer may run
    // and find the copy unheld.
    std::string marker;
    DWORD value = 0;
    if (read_some(read_end.get(), marker, sizeof value))
        CopyMemory(&value, marker.data(), sizeof value);
    const bool ready = value == ready_marker;
    if (ready) {
        held.reset();
        release_installer_lock();
    }
    out = receive_outcome(read_end.get(), process.get(), ready);
    held.reset();
    // A temporary copy that failed, or was killed, ends at once (one that
    // succeeded waits for this process to end, to delete the copy's file):
    // then its own file can go now.
    if (out.exit_code != exit_success &&
        WaitForSingleObject(process.get(), failed_end_wait_ms) == WAIT_OBJECT_0)
        delete_ended_copy(temp);
    return std::nullopt;
}

// The first process's file, once that process has ended, proven ours again
// through the handle that deletes it. When it cannot go now (its image still
// mapped, a scanner that holds it), it is renamed through the handle that
// proves it to a name of its own, and that name and the folder are scheduled
// for the next restart: a reinstallation meanwhile writes a new copy at the
// old name, which the restart leaves, and with it the folder, which Windows
// deletes at a restart only when it is empty.
void delete_first_copy(const std::wstring& copy) {
    outcome bad;
    for (DWORD i = 0; i < delete_tries; ++i) {
        bad = delete_entry_copy(copy);
        if (!bad)
            return;
        Sleep(delete_pause_ms);
    }
    std::wstring aside;
    if (outcome refused = set_aside_entry_copy(copy, aside)) {
        // Scheduled by its path, it would take whatever is there at the
        // restart: a later installation's copy. A later removal finds it.
        log_line(copy + L" cannot be deleted, error " + std::to_wstring(bad->number) + L": " +
                 bad->description + L" Nor renamed for a deletion at the next restart, error " +
                 std::to_wstring(refused->number) + L": " + refused->description +
                 L" A later removal deletes it.");
        return;
    }
    const std::wstring folder = folder_of(copy);
    const bool later = MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
                       MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    log_line(copy + L" cannot be deleted now, error " + std::to_wstring(bad->number) +
             L": renamed to " + aside +
             (later ? std::wstring(L", which goes at the next restart, with the folder once it is "
                                   L"empty")
                    : L", which cannot be scheduled for the next restart: a later removal "
                      L"deletes it"));
}

} // namespace

bool running_from_entry_copy() {
    const std::wstring self = own_path();
    return !self.empty() && is_entry_copy(self);
}

void delete_stale_temporary_copies() {
    const std::wstring dir = temp_dir();
    if (dir.empty())
        return;
    const std::wstring self = own_path();
    for (const std::wstring& path : temp_files_in(dir, L".exe")) {
        if (win::same_path(path, self))
            continue;
        if (delete_temporary_copy(path) == deletion::deleted)
            log_line(L"deleted " + path + L", a temporary copy that an earlier removal left");
    }
}

int remove_through_temporary_copy(const installer_options& options) {
    if (!options.silent && !confirm_removal())
        return exit_cancelled;
    const std::wstring dir = temp_dir();
    relay_outcome out;
    std::wstring temp;
    win::unique_hfile held;
    log_start(L"copying the installer to the temporary folder");
    outcome bad = log_end(dir.empty() ? last_error(ERROR_PATH_NOT_FOUND)
                                      : make_temporary_copy(dir, temp, held));
    if (!bad)
        bad = run_temporary_copy(temp, dir, out, held);
    if (bad) {
        // Nothing was removed: the entry stays, for another try.
        held.reset();
        if (!temp.empty())
            delete_ended_copy(temp);
        out.exit_code = exit_failed;
        out.error_text = removal_error_text(*bad);
        log_error_box(out.error_text, !options.silent);
    } else if (!out.error_text.empty()) {
        // This process shows the box, so this process says so: the
        // temporary copy only handed over its text.
        log_error_box(out.error_text, !options.silent);
    }
    log_line(L"the removal ended with exit code " + std::to_wstring(out.exit_code));
    if (options.silent)
        return out.exit_code;
    if (out.exit_code == exit_already_running)
        show_already_running(false);
    else
        show_removal_outcome(out.exit_code, out.error_text);
    return out.exit_code;
}

int relayed_removal(const installer_options& options) {
    accepted_handover h;
    const std::wstring refused = check_handover(*options.relay, h);
    if (!refused.empty()) {
        log_line(L"refused the hand-over: " + refused);
        return exit_unknown_switch;
    }
    win::unique_handle pipe(h.pipe);
    send(pipe.get(), as_text(ready_marker));
    if (!take_installer_lock(lock_wait_ms)) {
        send(pipe.get(), as_text(exit_already_running));
        return exit_already_running;
    }
    delete_stale_temporary_copies();
    std::wstring error_text;
    const int exit_code = Uninstall(true, h.copy, &error_text);
    send(pipe.get(), as_text(static_cast<DWORD>(exit_code)) + error_text);
    // Closed before the wait below: the first process reads the outcome up
    // to the pipe's end.
    pipe.reset();
    if (exit_code == exit_success) {
        // Still under the lock: no installation can have started meanwhile,
        // unless the lock could not be made at all.
        WaitForSingleObject(h.first.get(), INFINITE);
        if (find_apps_entries().hives.empty())
            delete_first_copy(h.copy);
    }
    // This file runs until the process ends: the first process scheduled it,
    // and a later run deletes it.
    log_line(L"this temporary copy goes at the next restart (or, where it could not be "
             L"scheduled, at the next run of the installer): " +
             own_path());
    return exit_code;
}

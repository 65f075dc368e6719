#include "own_program.h"

#include "win/unique.h"

#include <cstring>

namespace {

// The installer's own file, opened as the process starts and held with no
// sharing for writing or deleting (which renaming needs) until it ends. The
// copies are written from it, so that they are the program that runs even
// when an administrator runs it from a folder that other users may write,
// where its file could be swapped for another while the window waits.
DWORD own_file_error = ERROR_SUCCESS;
win::unique_hfile& own_file() {
    static win::unique_hfile held(CreateFileW(own_path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
    if (!held && own_file_error == ERROR_SUCCESS)
        own_file_error = GetLastError();
    return held;
}
// Before wWinMain.
const bool own_file_opened = static_cast<bool>(own_file());

} // namespace

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

outcome write_own_program(HANDLE file) {
    // No second look by path: a file that could not be held may have been
    // swapped since.
    if (!own_file())
        return windows_failure(own_file_error);
    const HANDLE self = own_file().get();
    if (SetFilePointer(self, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return last_error();
    static char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(self, buffer, sizeof buffer, &read, nullptr))
            return last_error();
        if (read == 0)
            break;
        if (!WriteFile(file, buffer, read, &written, nullptr))
            return last_error();
        if (written != read)
            return windows_failure(ERROR_WRITE_FAULT);
    }
    if (!FlushFileBuffers(file))
        return last_error();
    return std::nullopt;
}

bool holds_own_program(HANDLE file) {
    const HANDLE self = own_file().get();
    if (!own_file() || SetFilePointer(self, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    static char mine[64 * 1024], theirs[sizeof mine];
    for (;;) {
        DWORD a = 0, b = 0;
        if (!ReadFile(self, mine, sizeof mine, &a, nullptr) ||
            !ReadFile(file, theirs, sizeof theirs, &b, nullptr) || a != b ||
            memcmp(mine, theirs, a) != 0)
            return false;
        if (a == 0)
            return true;
    }
}

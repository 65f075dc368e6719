#include "single_instance.h"

#include "platform/box_title.h"
#include "platform/install_log.h"

#include <windows.h>

#include <string>

namespace {

// Global, so that an installer in another session (another user logged on
// at the same time) is seen too.
const wchar_t lock_name[] = L"Global\\Glyphane By Zarvik Installer";

// Never closed: the process owns the lock until it ends, whichever way, or
// until it hands it on.
HANDLE lock = nullptr;

} // namespace

bool take_installer_lock(unsigned long wait_ms) {
    if (!lock)
        lock = CreateMutexW(nullptr, FALSE, lock_name);
    if (!lock) {
        // Created by an installer of another user, whose mutex grants us no
        // full access: that installer is running.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            log_line(std::wstring(L"another installer of Glyphane by Zarvik, of another user, "
                                  L"holds the installer lock ") +
                     lock_name);
            return false;
        }
        // Without a lock the installer works as it did before there was one.
        log_line(L"the installer lock cannot be made, error " + std::to_wstring(GetLastError()) +
                 L": going on without it");
        return true;
    }
    // Owning it, not just finding it, is what counts: a handle that a
    // refused installer still holds for a moment must not refuse the next.
    const DWORD wait = WaitForSingleObject(lock, wait_ms);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
        return true;
    log_line(std::wstring(L"another installer of Glyphane by Zarvik holds the installer lock ") +
             lock_name + (wait_ms ? L" (waited " + std::to_wstring(wait_ms / 1000) + L" s)" : L""));
    return false;
}

void release_installer_lock() {
    if (lock)
        ReleaseMutex(lock);
}

void show_already_running(bool silent) {
    if (silent)
        return;
    MessageBoxW(nullptr,
                L"Another installer of Glyphane by Zarvik is running.\r\nPlease wait until it has "
                L"finished, then try again.",
                box_title, MB_OK | MB_ICONEXCLAMATION);
}

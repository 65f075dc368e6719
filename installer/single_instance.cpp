#include "single_instance.h"

#include "box_title.h"

#include <windows.h>

namespace {

// Global, so that an installer in another session (another user logged on
// at the same time) is seen too.
const wchar_t lock_name[] = L"Global\\Glyphane By Zarvik Installer";

} // namespace

bool take_installer_lock(unsigned long wait_ms) {
    // Never closed: the process owns the lock until it ends, whichever way.
    HANDLE lock = CreateMutexW(nullptr, FALSE, lock_name);
    if (!lock) {
        // Created by an installer of another user, whose mutex grants us no
        // full access: that installer is running.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return false;
        // Without a lock the installer works as it did before there was one.
        return true;
    }
    // Owning it, not just finding it, is what counts: a handle that a
    // refused installer still holds for a moment must not refuse the next.
    const DWORD wait = WaitForSingleObject(lock, wait_ms);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void show_already_running(bool silent) {
    if (silent)
        return;
    MessageBoxW(nullptr,
                L"Another installer of Glyphane by Zarvik is running.\r\nPlease wait until it has "
                L"finished, then try again.",
                box_title, MB_OK | MB_ICONEXCLAMATION);
}

#include "regsvr32.h"

#include "plugin/class_keys.h"
#include "win/unique.h"

#include <windows.h>

namespace {

// The tool while run_regsvr32 waits for it: a Cancel answered at a repaint
// point inside that wait ends the program there.
HANDLE running_tool = nullptr;

struct running_while {
    explicit running_while(HANDLE process) { running_tool = process; }
    ~running_while() { running_tool = nullptr; }
    running_while(const running_while&) = delete;
    running_while& operator=(const running_while&) = delete;
};

} // namespace

void wait_for_regsvr32(unsigned long timeout_ms) {
    if (running_tool)
        WaitForSingleObject(running_tool, timeout_ms);
}

bool run_regsvr32(const std::wstring& switches, const std::wstring& file,
                  const std::function<void()>& pump, unsigned long& exit_code) {
    wchar_t system_dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        if (n != 0)
            SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    const std::wstring tool = std::wstring(system_dir) + L"\\regsvr32.exe";
    std::wstring command = L"\"" + tool + L"\" " + (switches.empty() ? L"" : switches + L" ") +
                           L"/s \"" + file + L"\"";

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINIMIZED;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, system_dir,
                        &si, &pi))
        return false;
    win::unique_handle process(pi.hProcess);
    CloseHandle(pi.hThread);

    const HANDLE h = process.get();
    running_while running(h);
    if (!pump) {
        if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0)
            return false;
    } else {
        for (;;) {
            const DWORD w = MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
            if (w == WAIT_OBJECT_0)
                break;
            if (w != WAIT_OBJECT_0 + 1)
                return false;
            pump();
        }
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code))
        return false;
    exit_code = code;
    return true;
}

bool may_write_class_registry() {
    const std::wstring classes = GLYPHANE_CLASSES;
    const std::wstring keys[] = {classes.substr(0, classes.size() - 1), classes + L"CLSID",
                                 classes + L"TypeLib", classes + L"Interface"};
    for (const std::wstring& path : keys) {
        win::unique_hkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                          key.put()) == ERROR_ACCESS_DENIED)
            return false;
    }
    return true;
}

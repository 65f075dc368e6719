/*
 * Starts or finds a process, reads its windows and the screen, and counts a broadcast message for
 * the rest of the driver. Errors that make a check pointless go to fail, which ends the process,
 * so callers get no error values from these functions. The polling loops share timeout_ms as their
 * limit and pump_briefly as their pause. That pump also lets the listener window receive
 * broadcasts, so start_broadcast_listener has to run before the event to be counted, on the thread
 * that pumps.
 */
#include "ui.h"

#include "gdi.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>
#include <utility>

namespace drv {

// The environment is read on the first call only. An unset, non-numeric, zero or negative value
// gives 15000.
unsigned timeout_ms() {
    static unsigned value = [] {
        const char* env = std::getenv("INSTDRIVER_TIMEOUT_MS");
        long v = env ? std::strtol(env, nullptr, 10) : 0;
        return v > 0 ? static_cast<unsigned>(v) : 15000u;
    }();
    return value;
}

static void write_out(HANDLE h, const std::wstring& line) {
    std::string bytes = to_utf8(line + L"\n");
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void say(const std::wstring& line) {
    write_out(GetStdHandle(STD_OUTPUT_HANDLE), line);
}

// Does not return, and ExitProcess skips the destructors of the callers' locals.
void fail(const std::wstring& what) {
    write_out(GetStdHandle(STD_ERROR_HANDLE), L"instdriver: FAIL: " + what);
    ExitProcess(1);
}

std::string to_utf8(const std::wstring& text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only asks for the size. As the length is passed explicitly, no terminating
    // null is counted or written.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring one_line(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the pair is replaced; a lone CR or LF stays. The extra increment steps over the LF,
        // so "a\r\nb" becomes "a / b".
        if (text.compare(i, 2, L"\r\n") == 0) {
            out += L" / ";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else
            out += c;
    }
    return out + L"\"";
}

target start_process(const std::wstring& exe, const std::wstring& args) {
    // CreateProcessW may write to the command line, hence a string of its own. The quotes keep a
    // path with spaces as one argument; args is added as it is, so the caller quotes inside it.
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        fail(L"could not start " + exe + L" (error " + std::to_wstring(GetLastError()) + L")");
    win::unique_handle thread(pi.hThread);
    return {win::unique_handle(pi.hProcess), pi.dwProcessId};
}

// Waits for the process to appear. A snapshot never changes once taken, so each round takes a new
// one. The name is matched without regard to case, and the last match wins if several run.
target attach_process(const std::wstring& exe_name) {
    DWORD start = GetTickCount();
    for (;;) {
        win::unique_hfile snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W pe{};
        // Process32FirstW fails unless the size is set beforehand.
        pe.dwSize = sizeof pe;
        DWORD found = 0;
        if (snap) {
            for (BOOL ok = Process32FirstW(snap.get(), &pe); ok;
                 ok = Process32NextW(snap.get(), &pe))
                if (_wcsicmp(pe.szExeFile, exe_name.c_str()) == 0)
                    found = pe.th32ProcessID;
        }
        if (found) {
            // has_exited needs both rights: SYNCHRONIZE for its wait and the query right for the
            // exit code.
            win::unique_handle h(
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, found));
            if (!h)
                fail(L"found " + exe_name + L" but could not open it");
            return {std::move(h), found};
        }
        if (GetTickCount() - start > timeout_ms())
            fail(L"expected a running " + exe_name + L", saw none");
        pump_briefly();
    }
}

bool has_exited(const target& t, DWORD* code) {
    // A wait of zero only polls. Asking the handle rather than the exit code avoids mistaking a
    // real code of 259 for STILL_ACTIVE. The caller's code is left alone while the process runs.
    if (WaitForSingleObject(t.process.get(), 0) != WAIT_OBJECT_0)
        return false;
    if (code)
        GetExitCodeProcess(t.process.get(), code);
    return true;
}

// Shared by the listener and its readers without a lock, because a window procedure runs on the
// thread that created its window.
static HWND g_listener;
static UINT g_change_msg;
static int g_broadcasts, g_odd_broadcasts;

void pump_briefly() {
    MSG msg;
    // PeekMessageW also delivers messages sent from other processes to listener_proc, even when
    // the queue itself is empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Sleep(20);
}

static LRESULT CALLBACK listener_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The first test keeps message 0 from counting while nothing is registered. Odd broadcasts,
    // those with a nonzero parameter, are included in the total too.
    if (g_change_msg && msg == g_change_msg) {
        ++g_broadcasts;
        if (wp != 0 || lp != 0)
            ++g_odd_broadcasts;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void start_broadcast_listener() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = listener_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"instdriver_listener";
    RegisterClassW(&wc);
    // Every process registering this text gets the same number, which lets the listener recognise
    // another program's broadcast.
    g_change_msg = RegisterWindowMessageW(L"MessengerPlus_PluginChange");
    // A hidden top-level window, not a message-only one: broadcasts skip those.
    g_listener = CreateWindowExW(0, wc.lpszClassName, L"instdriver", WS_OVERLAPPED, 0, 0, 10, 10,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    if (!g_listener || !g_change_msg)
        fail(L"could not set up the broadcast listener");
}

int broadcasts_seen() {
    return g_broadcasts;
}
int odd_broadcasts_seen() {
    return g_odd_broadcasts;
}

std::wstring class_name(HWND hwnd) {
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

bool is_class(HWND hwnd, const wchar_t* name) {
    return _wcsicmp(class_name(hwnd).c_str(), name) == 0;
}

// Sends the messages itself because GetWindowTextW does not fetch the text of a control in another
// process. Each send has its own limit of 5000 ms.
std::wstring window_text(HWND hwnd) {
    DWORD_PTR len = 0;
    // A window found a moment ago may be gone now (a box that was just
    // answered): it has no text, which is no failure.
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) {
        if (!IsWindow(hwnd))
            return L"";
        fail(L"window " + class_name(hwnd) + L" did not answer WM_GETTEXTLENGTH");
    }
    // The extra place is for the terminator, which WM_GETTEXT counts in the size but not in its
    // answer: length 6 needs 7, and the resize goes back to 6.
    std::wstring buf(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(&buf[0]),
                             SMTO_ABORTIFHUNG, 5000, &got)) {
        if (!IsWindow(hwnd))
            return L"";
        fail(L"window " + class_name(hwnd) + L" did not answer WM_GETTEXT");
    }
    buf.resize(got);
    return buf;
}

struct enum_data {
    DWORD pid;
    std::vector<HWND>* out;
};

static BOOL CALLBACK enum_top(HWND hwnd, LPARAM lp) {
    auto* d = reinterpret_cast<enum_data*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == d->pid)
        d->out->push_back(hwnd);
    // TRUE keeps the enumeration going, so hidden windows and further ones of the same process are
    // collected as well.
    return TRUE;
}

std::vector<HWND> top_windows(DWORD pid) {
    std::vector<HWND> out;
    enum_data d{pid, &out};
    EnumWindows(enum_top, reinterpret_cast<LPARAM>(&d));
    return out;
}

// Direct children only, topmost first; deeper levels need another call.
std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

RECT rect_in_parent(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // The rectangle is passed as two points, moving both corners from screen to the parent's
    // client coordinates: left 130 becomes 30 if that area starts at 100.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

COLORREF screen_pixel(int x, int y) {
    screen_dc dc;
    // Takes screen coordinates; a point outside the screen gives CLR_INVALID.
    return GetPixel(dc.get(), x, y);
}

} // namespace drv

/*
 * Waits on a window that is never shown for plug-in change messages, until the time is up or
 * enough have come. listener_proc only queues what arrives; the loop in listen_for_changes empties
 * the queue and calls on_change on the same thread. The two share a listener_state on the stack,
 * reached through the window's user data, so it is attached after the window is created and
 * detached before it is destroyed.
 */
#include "listener.h"

#include "console.h"
#include "hresult.h"

#include <windows.h>

#include <deque>
#include <utility>

namespace hostsim {

namespace {

const wchar_t window_class[] = L"GlyphaneHostsimListener";

struct listener_state {
    UINT change_message = 0;
    std::deque<std::pair<WPARAM, LPARAM>> arrived;
};

LRESULT CALLBACK listener_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<listener_state*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (state && state->change_message != 0 && msg == state->change_message) {
        // Reloading means COM calls into plug-ins; those run from the loop,
        // not from inside the window procedure.
        state->arrived.emplace_back(wparam, lparam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void report_last_error(const std::u16string& what) {
    // Read before anything is formatted or printed, since those calls may replace the thread's
    // last error.
    const DWORD e = GetLastError();
    err_line(u"hostsim: " + what + u": " + hresult_hex(HRESULT_FROM_WIN32(e)) + u" " +
             hresult_text(HRESULT_FROM_WIN32(e)));
}

} // namespace

long listen_for_changes(unsigned long seconds, std::optional<unsigned long> count,
                        const std::function<void()>& ready,
                        const std::function<void(unsigned long, long)>& on_change) {
    listener_state state;
    // Windows gives the same number to every program that registers this string, so sender and
    // listener agree without a fixed constant.
    state.change_message = RegisterWindowMessageW(L"MessengerPlus_PluginChange");
    if (state.change_message == 0) {
        report_last_error(u"RegisterWindowMessage failed");
        return -1;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = listener_proc;
    wc.hInstance = instance;
    wc.lpszClassName = window_class;
    if (!RegisterClassW(&wc)) {
        report_last_error(u"RegisterClass failed");
        return -1;
    }
    // A top-level window rather than a message-only one, because broadcast messages do not reach
    // message-only windows.
    HWND hwnd = CreateWindowExW(0, window_class, L"hostsim", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        report_last_error(u"CreateWindow failed");
        return -1;
    }
    // Until this line listener_proc finds no state and leaves every message to DefWindowProcW. It
    // has to come before ready(), so that a change sent from then on is queued.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ready();

    unsigned long received = 0;
    // Widened before multiplying: 5,000,000 seconds are 5,000,000,000 milliseconds, more than 32
    // bits hold.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    // Without a count only the deadline ends the wait; a count of 0 returns without handling any
    // message.
    bool done = count && *count == 0;
    while (!done) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (!state.arrived.empty())
                break;
        }
        // Also reached when the message was sent rather than posted: Peek
        // delivers sent messages itself and then reports an empty queue.
        while (!done && !state.arrived.empty()) {
            // Copied and removed before the call, because listener_proc may append to the queue if
            // on_change dispatches messages.
            const auto [wparam, lparam] = state.arrived.front();
            state.arrived.pop_front();
            ++received;
            on_change(static_cast<unsigned long>(wparam), static_cast<long>(lparam));
            done = count && received >= *count;
        }
        const ULONGLONG now = GetTickCount64();
        // Checking the deadline first also keeps the unsigned deadline - now below from wrapping
        // around.
        if (done || now >= deadline)
            break;
        // Input that Peek has already seen counts too: the loop above may
        // stop at an arrival with more messages still queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    // Works only once the window is gone. A class left registered would make RegisterClassW fail
    // on the next call.
    UnregisterClassW(window_class, instance);
    return static_cast<long>(received);
}

} // namespace hostsim

// Low-level pieces of the driver: watching another process's windows from
// outside, reading them without ever blocking on a busy or modal window, and
// failing with a message that says what was expected and what was seen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/unique.h"

namespace drv {

// Every wait gives up after this long; INSTDRIVER_TIMEOUT_MS overrides it.
unsigned timeout_ms();

[[noreturn]] void fail(const std::wstring& what);
void say(const std::wstring& line);

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);
// CR LF shown as " / ", the form in which the driver prints box texts.
std::wstring one_line(const std::wstring& text);
std::wstring quoted(const std::wstring& text);

// The process under test: started by the driver or found by its file name.
struct target {
    win::unique_handle process;
    DWORD pid = 0;
};
// args, when not empty, follow the quoted path on the command line.
target start_process(const std::wstring& exe, const std::wstring& args = L"");
target attach_process(const std::wstring& exe_name);
bool has_exited(const target& t, DWORD* code = nullptr);

// Pumps the driver's own messages and sleeps a little; every wait loop calls
// it so that the driver's broadcast listener keeps receiving.
void pump_briefly();

std::wstring class_name(HWND hwnd);
bool is_class(HWND hwnd, const wchar_t* name); // in any case
// WM_GETTEXT with a timeout: GetWindowText does not ask another process's
// child windows, and a plain SendMessage would hang on a busy window.
std::wstring window_text(HWND hwnd);
std::vector<HWND> top_windows(DWORD pid);
std::vector<HWND> children(HWND parent); // direct children, in z-order
RECT rect_in_parent(HWND child);         // window rect in the parent's client coordinates

// The screen as an X server shows it, read through the screen DC.
COLORREF screen_pixel(int x, int y);

// Counts the host's plug-in-change broadcasts that reach a hidden top-level
// window of the driver's own.
void start_broadcast_listener();
int broadcasts_seen();
int odd_broadcasts_seen(); // ones whose wParam or lParam was not 0

} // namespace drv

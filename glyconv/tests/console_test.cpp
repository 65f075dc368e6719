// Runs glyconv.exe in a real console and reads back what the console shows.
// The console is set to code page 437, the US default, where UTF-8 written
// as bytes would show as other characters and typed text would arrive in
// the OEM code page; only the console's UTF-16 functions get either right.
// Typed input goes in as key events, and Ctrl+Z then Enter ends it.
#include "read_and_delete.h"
#include "win/unique.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Saved before wmain changes consoles, since AllocConsole can replace the standard handles;
// results would otherwise land on the screen under test.
HANDLE report_to; // the standard output this program started with

void report(const std::string& line) {
    DWORD put;
    std::string text = line + "\n";
    WriteFile(report_to, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

// The first call only measures, the second fills a string of that size. Lengths are passed
// explicitly, so no terminating null is counted: the five Cyrillic letters of hello give 10 bytes.
// Empty text returns early because the function rejects a length of 0.
std::string utf8(const std::wstring& s) {
    if (s.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

struct console {
    HANDLE in, out;
};

// Each case starts from a blank screen and an empty input queue, so that neither a line shown nor
// a key left over by the case before can affect it.
void clear_screen(const console& c) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(c.out, &info);
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, done;
    FillConsoleOutputCharacterW(c.out, L' ', cells, {0, 0}, &done);
    SetConsoleCursorPosition(c.out, {0, 0});
    FlushConsoleInputBuffer(c.in);
}

// The screen's lines, blanks at their ends left off, up to the last that
// holds anything.
std::vector<std::wstring> screen_lines(const console& c) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(c.out, &info);
    std::vector<std::wstring> lines;
    std::wstring row(info.dwSize.X, L' ');
    for (SHORT y = 0; y < info.dwSize.Y && y < 50; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(c.out, &row[0], info.dwSize.X, {0, y}, &got);
        std::wstring line = row.substr(0, got);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        line.erase(line.find_last_not_of(L' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Queues a press and a release for each character; the events wait in the console until glyconv
// reads them. Enter and Ctrl+Z also carry their key codes and control state, as real keys do. For
// "Hello there", Enter, Ctrl+Z, Enter that makes 14 keys and 28 events: one line of text, then a
// line whose first character ends the input.
void type(const console& c, const std::wstring& keys) {
    std::vector<INPUT_RECORD> events;
    for (wchar_t k : keys) {
        INPUT_RECORD r = {};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.uChar.UnicodeChar = k;
        if (k == L'\r') {
            r.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        } else if (k == 0x1A) {
            r.Event.KeyEvent.wVirtualKeyCode = 'Z';
            r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        }
        r.Event.KeyEvent.bKeyDown = TRUE;
        events.push_back(r);
        r.Event.KeyEvent.bKeyDown = FALSE;
        events.push_back(r);
    }
    DWORD written;
    WriteConsoleInputW(c.in, events.data(), static_cast<DWORD>(events.size()), &written);
}

struct test_case {
    const char* name;
    std::wstring arguments;
    std::wstring typed;  // typed into the console before glyconv starts
    bool output_to_file; // else standard output is the console
    DWORD status;
    // Compared with whole rows of the screen, so it must fit the console's width; a longer line
    // would wrap and match no row.
    std::wstring screen_line;     // a line the screen must show, or empty
    std::string file_bytes;       // what the file must hold, with output_to_file
    std::string input_bytes = {}; // standard input from a file of these, else the console
};

bool run(const std::wstring& exe, const console& c, const test_case& t) {
    clear_screen(c);
    if (!t.typed.empty())
        type(c, t.typed);
    wchar_t dir[MAX_PATH], file_path[MAX_PATH], input_path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"gcc", 0, file_path);
    GetTempFileNameW(dir, L"gci", 0, input_path);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    win::unique_hfile file, input;
    if (t.output_to_file)
        file.reset(CreateFileW(file_path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               0, nullptr));
    if (!t.input_bytes.empty()) {
        input.reset(CreateFileW(input_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, 0, nullptr));
        DWORD put;
        WriteFile(input.get(), t.input_bytes.data(), static_cast<DWORD>(t.input_bytes.size()), &put,
                  nullptr);
        SetFilePointer(input.get(), 0, nullptr, FILE_BEGIN);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input ? input.get() : c.in;
    si.hStdOutput = t.output_to_file ? file.get() : c.out;
    si.hStdError = c.out;
    PROCESS_INFORMATION pi = {};
    std::wstring command = L"\"" + exe + L"\" " + t.arguments;
    DWORD status = 0xFFFFFFFF;
    bool ran =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (ran) {
        const win::unique_handle process(pi.hProcess), thread(pi.hThread);
        if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 99);
            WaitForSingleObject(process.get(), INFINITE);
        }
        GetExitCodeProcess(process.get(), &status);
    }
    // The files are read and deleted by name: closed first.
    file.reset();
    input.reset();
    read_and_delete(input_path);
    std::string bytes = read_and_delete(file_path);
    std::vector<std::wstring> lines = screen_lines(c);
    bool shown = t.screen_line.empty();
    for (const std::wstring& line : lines)
        if (line == t.screen_line)
            shown = true;
    bool ok = ran && status == t.status && shown && (!t.output_to_file || bytes == t.file_bytes);
    report(std::string(ok ? "ok: " : "FAIL: ") + t.name);
    if (!ok) {
        report("  ran " + std::to_string(ran) + ", status " + std::to_string(status) + " (want " +
               std::to_string(t.status) + "), " + std::to_string(bytes.size()) +
               " bytes in the file (want " + std::to_string(t.file_bytes.size()) + ")");
        report("  want on screen: " + utf8(t.screen_line));
        for (const std::wstring& line : lines)
            report("  screen: " + utf8(line));
    }
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    report_to = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc != 2) {
        report("usage: console_test GLYCONV.EXE");
        return 2;
    }
    FreeConsole();
    if (!AllocConsole()) {
        report("FAIL: AllocConsole: error " + std::to_string(GetLastError()));
        return 1;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const win::unique_hfile console_in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                   OPEN_EXISTING, 0, nullptr));
    const win::unique_hfile console_out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                    OPEN_EXISTING, 0, nullptr));
    const console c{console_in.get(), console_out.get()};
    DWORD mode;
    if (!console_in || !console_out || !GetConsoleMode(c.out, &mode) || !SetConsoleOutputCP(437) ||
        !SetConsoleCP(437)) {
        report("FAIL: no usable console: error " + std::to_string(GetLastError()));
        return 1;
    }
    const std::wstring hello = L"\x04A2\x0437\x0406\x0406\x043E"; // Hello, forwards
    const test_case cases[] = {
        {"an argument, shown", L"forwards Hello", L"", false, 0, hello, ""},
        {"typed look-alikes, read and shown", L"backwards", hello + L" \x040B\x0437 \x03C0\r\x1A\r",
         false, 0, L"Hello the tt", ""},
        {"typed text, to a file as UTF-8", L"forwards", L"Hello there\r\x1A\r", true, 0, L"",
         "\xD2\xA2\xD0\xB7\xD0\x86\xD0\x86\xD0\xBE \xD0\x8B\xD0\xB7\xD1\x8F\xD0\xB7\r\n"},
        {"help, shown", L"--help", L"", false, 0,
         L"Latin characters (\"Hello\" becomes \"" + hello + L"\"); backwards turns such", ""},
        {"a usage error on standard error, shown", L"sideways", L"", false, 2,
         L"glyconv: unknown mode 'sideways' (forwards or backwards); try 'glyconv --help'", ""},
        {"nothing typed but Ctrl+Z", L"forwards", L"\x1A\r", true, 0, L"", ""},
        {"UTF-8 from a file, shown", L"forwards", L"", false, 0,
         L"\x041C\x0430\x0442\x040B\x0437\x03C9 \x03C0\x0442", "", "Matthew ttt\n"},
    };
    int failures = 0;
    for (const test_case& t : cases)
        if (!run(argv[1], c, t))
            ++failures;
    return failures ? 1 : 0;
}

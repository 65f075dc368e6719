/*
 * Carries lines between UTF-16 strings and the standard handles, choosing on each call between the
 * console functions and UTF-8 bytes. Input of both kinds gathers in a pending string, from which
 * emit_lines hands whole lines to the callback while an unfinished tail waits for the next read. A
 * failed write to standard output is remembered in out_failed for output_failed to report.
 */
#include "console.h"

#include "text.h"

#include <windows.h>

#include "win/is_console.h"

namespace hostsim {

namespace {

// Set by out_line and not reset, so a later line that succeeds does not hide an earlier loss.
// Failures on standard error are not recorded.
bool out_failed = false;

// False when the line could not be written whole. No standard handle at all
// (a program started without one) is no failure: there is nowhere to write.
bool write_line(DWORD which, const std::u16string& line) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return true;
    if (win::is_console(h)) {
        const std::u16string text = line + u"\r\n";
        DWORD written = 0;
        return WriteConsoleW(h, wz(text), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
    const std::string bytes = to_utf8(line) + "\n";
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // WriteFile may take only part of the bytes, so the loop goes on from where it stopped. A
        // success that wrote nothing counts as failure, or the loop might never end.
        if (!WriteFile(h, p, static_cast<DWORD>(left), &written, nullptr) || written == 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

void emit_lines(std::u16string& pending, const std::function<void(const std::u16string&)>& each,
                bool at_end) {
    // With "a\r\nb" pending, "a" is handed out, from becomes 3 and "b" stays. Only a call with
    // at_end hands out "b" without its line feed.
    std::size_t from = 0;
    for (auto nl = pending.find(u'\n'); nl != std::u16string::npos;
         nl = pending.find(u'\n', from)) {
        std::u16string line = pending.substr(from, nl - from);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        each(line);
        from = nl + 1;
    }
    pending.erase(0, from);
    if (at_end && !pending.empty()) {
        if (pending.back() == u'\r')
            pending.pop_back();
        each(pending);
        pending.clear();
    }
}

} // namespace

std::u16string u16(const wchar_t* text) {
    return text ? u16(text, wcslen(text)) : std::u16string();
}

std::u16string u16(const wchar_t* text, std::size_t n) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

// The pointer belongs to text and is good only until that string changes or goes away, so the
// result for a temporary must not be kept.
const wchar_t* wz(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

void out_line(const std::u16string& line) {
    if (!write_line(STD_OUTPUT_HANDLE, line))
        out_failed = true;
}

bool output_failed() {
    return out_failed;
}

void err_line(const std::u16string& line) {
    write_line(STD_ERROR_HANDLE, line);
}

bool for_each_input_line(const std::function<void(const std::u16string&)>& each) {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return true; // no standard input at all reads as an empty one
    std::u16string pending;
    if (win::is_console(h)) {
        wchar_t buffer[1024];
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(h, buffer, 1024, &got, nullptr))
                return false;
            if (got == 0)
                break;
            // Ctrl+Z at the start of a line is the console's end of input.
            if (buffer[0] == 0x1A && pending.empty())
                break;
            // Units are joined before lines are cut, so a surrogate pair split between two reads
            // comes together again here.
            pending += u16(buffer, got);
            emit_lines(pending, each, false);
        }
        emit_lines(pending, each, true);
        return true;
    }
    // UTF-8 is decoded a whole line at a time, so a character split across
    // two reads is never broken.
    std::string bytes;
    bool first = true;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD e = GetLastError();
            // A pipe whose writer has closed its end reports a broken pipe, which is the normal
            // end of input here and not a failure.
            if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
                break;
            return false;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // The first read may bring fewer than three bytes, so the test for a byte order mark waits
        // for three, or for a line feed, whose line has to go out now.
        if (first && (bytes.size() >= 3 || bytes.find('\n') != std::string::npos)) {
            if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
                bytes.erase(0, 3);
            first = false;
        }
        const auto last_nl = bytes.rfind('\n');
        if (last_nl != std::string::npos) {
            // The byte 0x0A never occurs inside a longer UTF-8 form, so a cut after it always
            // falls between characters.
            pending += from_utf8(bytes.substr(0, last_nl + 1));
            bytes.erase(0, last_nl + 1);
            emit_lines(pending, each, false);
        }
    }
    if (first && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    pending += from_utf8(bytes);
    emit_lines(pending, each, true);
    return true;
}

} // namespace hostsim

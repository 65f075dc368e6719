#include "install_log.h"

#include "payload.h"
#include "plugin_file.h"
#include "version_resource.h"
#include "win/unique.h"

#include <windows.h>

namespace {

win::unique_hfile log_file;
std::wstring log_full_path;
std::wstring current_step;

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, nullptr);
    return out;
}

std::wstring two(unsigned n) {
    return std::wstring(1, static_cast<wchar_t>(L'0' + n / 10 % 10)) +
           static_cast<wchar_t>(L'0' + n % 10);
}

// UTC, so that the records of machines in different zones line up; the
// process id tells apart the two processes of a removal from the entry.
std::wstring stamp() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    const std::wstring ms = std::to_wstring(1000 + t.wMilliseconds).substr(1);
    return std::to_wstring(t.wYear) + L"-" + two(t.wMonth) + L"-" + two(t.wDay) + L" " +
           two(t.wHour) + L":" + two(t.wMinute) + L":" + two(t.wSecond) + L"." + ms + L" UTC [" +
           std::to_wstring(GetCurrentProcessId()) + L"] ";
}

void write(const std::string& bytes) {
    DWORD written = 0;
    // Appending: each write lands at the end, whoever else appends.
    if (!WriteFile(log_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) ||
        written != bytes.size())
        log_file.reset();
}

} // namespace

outcome open_log(const std::wstring& file) {
    // The full path, fixed now: a later process may have another current
    // directory.
    DWORD n = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    if (n == 0 || (n = GetFullPathNameW(file.c_str(), n, &full[0], nullptr)) == 0 ||
        n >= full.size())
        return last_error(ERROR_BAD_PATHNAME);
    full.resize(n);
    // Shared for writing: a removal from the entry hands its work to a
    // second process that appends to the same file. Shared for deleting, so
    // that the open log never keeps a file from going that the run deletes.
    log_file.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log_file)
        return last_error();
    log_full_path = full;
    LARGE_INTEGER size;
    if (GetFileSizeEx(log_file.get(), &size) && size.QuadPart == 0)
        write("\xEF\xBB\xBF");
    const std::wstring version = module_version(nullptr);
    log_line(L"Glyphane by Zarvik installer " + (version.empty() ? L"(no version)" : version) +
             L", command line: " + GetCommandLineW());
    // The heading's second line: the release of the plug-in that this
    // installer carries, which is what it installs.
    payload bytes;
    const std::wstring plugin = load_payload(bytes) ? L"" : plugin_version(bytes);
    log_line(L"the plug-in it carries: glyZarvik.dll " +
             (plugin.empty() ? std::wstring(L"(no version)") : plugin));
    return std::nullopt;
}

const std::wstring& log_path() {
    return log_full_path;
}

void log_line(const std::wstring& text) {
    if (!log_file)
        return;
    // Lines of a box stay lines of the record, indented under the first.
    std::wstring line = stamp();
    for (wchar_t c : text) {
        if (c == L'\r')
            continue;
        line += c;
        if (c == L'\n')
            line += L"    ";
    }
    write(utf8(line + L"\r\n"));
}

void log_start(const std::wstring& step) {
    current_step = step;
    log_line(step + L"...");
}

outcome log_end(outcome result) {
    if (result)
        log_line(current_step + L": failed, error " + std::to_wstring(result->number) + L": " +
                 result->description);
    else
        log_line(current_step + L": done");
    return result;
}

void log_error_box(const std::wstring& text, bool shown) {
    log_line(std::wstring(shown ? L"error box shown:" : L"error box (not shown, silent):") + L"\n" +
             text);
}

void log_answer(const std::wstring& box_text, const wchar_t* answer) {
    const std::wstring first_line = box_text.substr(0, box_text.find(L'\r'));
    log_line(std::wstring(L"answered ") + answer + L" to \"" + first_line + L"\"");
}

void log_exit(int exit_code) {
    log_line(L"exit code " + std::to_wstring(exit_code));
}

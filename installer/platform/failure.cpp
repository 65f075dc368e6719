#include "failure.h"

namespace {

std::wstring system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", n);
    LocalFree(text);
    // The system's texts end in CR LF, which would leave a blank line in the box.
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return message;
}

} // namespace

failure windows_failure(DWORD code, DWORD when_unset) {
    if (code == ERROR_SUCCESS)
        code = when_unset;
    return {static_cast<long>(code), system_message(code)};
}

failure last_error(DWORD when_unset) {
    return windows_failure(GetLastError(), when_unset);
}

std::wstring error_box_text(const failure& bad, failed_task task) {
    const bool removal = task == failed_task::removal;
    return std::wstring(removal ? L"There was an error while removing Glyphane!"
                                : L"There was an error while installing Glyphane!") +
           L"\r\nThe error number is " + std::to_wstring(bad.number) +
           L" and the error description is " + bad.description +
           (removal ? L"\r\nThe best thing you could do is to close MSN Messenger and run the "
                      L"removal again."
                    : L"\r\nThe best thing you could do is to close MSN Messenger and if you "
                      L"already had the plugin delete it.") +
           L"\r\nPlease tell Zarvik about this error.";
}

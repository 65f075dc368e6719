/*
 * Turns an HRESULT into words or into hexadecimal digits for error lines. The words come from a
 * fixed table first, then from the system's messages, with a general phrase as the last resort.
 */
#include "hresult.h"

#include "console.h"
#include "text.h"

#include <cstdio>

namespace hostsim {

std::u16string hresult_text(HRESULT hr) {
    // The errors a host meets most, named the same on every system: Wine has
    // no message text for several of them.
    static const struct {
        HRESULT hr;
        const char16_t* text;
    } known[] = {
        {CO_E_CLASSSTRING, u"Invalid class string (the ProgID is not registered)"},
        {REGDB_E_CLASSNOTREG, u"Class not registered"},
        {CO_E_DLLNOTFOUND, u"DLL for the class not found"},
        {CO_E_ERRORINDLL, u"Error in the DLL for the class"},
        {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), u"The specified module could not be found"},
        {E_NOINTERFACE, u"No such interface supported"},
        {CLASS_E_CLASSNOTAVAILABLE, u"Class not available"},
        {DISP_E_UNKNOWNNAME, u"Unknown name"},
        {DISP_E_MEMBERNOTFOUND, u"Member not found"},
        {DISP_E_TYPEMISMATCH, u"Type mismatch"},
        {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters"},
        {DISP_E_PARAMNOTFOUND, u"Parameter not found"},
        {DISP_E_EXCEPTION, u"Exception occurred"},
        {E_FAIL, u"Unspecified error"},
        {E_OUTOFMEMORY, u"Out of memory"},
        {E_INVALIDARG, u"One or more arguments are invalid"},
        {E_NOTIMPL, u"Not implemented"},
    };
    for (const auto& k : known) {
        if (k.hr == hr)
            return k.text;
    }
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text itself and stores its address in text,
    // hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 as
    // they are, since no arguments are passed for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message = n ? u16(text, n) : u"";
    // The text has been copied into message by now. After a failed lookup text is null, which
    // LocalFree accepts.
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", so the text fits inside a longer line.
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                                message.back() == u' ' || message.back() == u'.'))
        message.pop_back();
    return message.empty() ? u"unknown error" : message;
}

std::u16string hresult_hex(HRESULT hr) {
    char text[16];
    // E_FAIL gives "0x80004005": ten characters and a terminator, within the 16 available.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return from_utf8(text);
}

} // namespace hostsim

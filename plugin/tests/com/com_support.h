// Helpers shared by the COM tests: where the DLL under test is, loading it
// without registration, and calling through IDispatch as a host does.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "glyphane.h"
#include "tests/support/variants.h"
#include "win/unique.h"

namespace comtest {

// Full Windows path of glyZarvik.dll, from GLYZARVIK_DLL (a Unix path under
// Wine's Z: drive when CTest passes it).
std::wstring dll_path();

// The DLL loaded by LoadLibrary, with its four exports.
struct loaded_dll {
    win::unique_hmodule module;
    HRESULT(STDAPICALLTYPE* can_unload_now)() = nullptr;
    HRESULT(STDAPICALLTYPE* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* register_server)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregister_server)() = nullptr;
};
loaded_dll load_dll();

// A new plug object from the DLL's own class factory.
win::com_ptr<IDispatch> create_plug(const loaded_dll& dll);

// A VARIANT that owns what it holds.
struct variant {
    VARIANT v;
    variant() { VariantInit(&v); }
    ~variant() { VariantClear(&v); }
    variant(const variant&) = delete;
    variant& operator=(const variant&) = delete;
};

// Host-style argument cells: by-reference BSTR and long slots whose values the
// test keeps and reads back after the call.
struct bstr_cell {
    BSTR value = nullptr;
    bool null_string = false;
    explicit bstr_cell(const std::wstring& text) {
        value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    bstr_cell() : null_string(true) {}
    ~bstr_cell() { SysFreeString(value); }
    bstr_cell(const bstr_cell&) = delete;
    bstr_cell& operator=(const bstr_cell&) = delete;
    std::wstring text() const { return value ? std::wstring(value, SysStringLen(value)) : L""; }
};

using testsupport::by_ref;
using testsupport::by_value;
using testsupport::null_object;
VARIANTARG by_ref(bstr_cell& cell);

// Invoke by name with args in the method's own order (reversed for COM).
// The result lands in result; errors come back as the HRESULT.
HRESULT call(IDispatch* object, const wchar_t* name, std::vector<VARIANTARG> args,
             VARIANT* result = nullptr, UINT* arg_err = nullptr);

// ParseCommand as a host calls it: both strings and the result slot by
// reference, no window.
HRESULT parse_command(IDispatch* object, bstr_cell& command, bstr_cell& argument,
                      bstr_cell& result_text, VARIANT* result = nullptr);

// The same for a word and text that need not be read back.
struct parse_answer {
    HRESULT hr = E_POINTER;
    bool recognised = false;
    std::wstring result;
};
parse_answer parse(IDispatch* object, const std::wstring& word, const std::wstring& argument);

DISPID dispid_of(IDispatch* object, const wchar_t* name, HRESULT* hr = nullptr);

// Text as \uXXXX for readable failure messages.
std::string escaped(const std::wstring& text);

} // namespace comtest

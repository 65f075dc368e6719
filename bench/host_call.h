// The plug-in as a host reaches it: created from its ProgID, and
// ParseCommand called through IDispatch as a host calls it, with the strings
// by reference and the result string in and out. For the benchmarks, which
// expect the plug-in to be registered.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "glyphane.h"

namespace host {

// An object of glyphane.plug, or null with why in hr.
inline IDispatch* create_plug(HRESULT* hr, CLSID* clsid_out = nullptr) {
    CLSID clsid;
    *hr = CLSIDFromProgID(L"glyphane.plug", &clsid);
    IDispatch* object = nullptr;
    if (SUCCEEDED(*hr))
        *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object));
    if (clsid_out)
        *clsid_out = clsid;
    return SUCCEEDED(*hr) ? object : nullptr;
}

// ParseCommand(sCommand, sCommandArg, oConversationWnd, sResult) through
// IDispatch::Invoke. The strings are the caller's:
// result is handed in and comes back replaced when the command is the
// plug-in's. handled, if given, gets the method's return value.
inline HRESULT invoke_parse_command(IDispatch* object, BSTR& command, BSTR& argument, BSTR& result,
                                    VARIANT_BOOL* handled = nullptr) {
    VARIANTARG args[4]; // last argument first
    for (VARIANTARG& v : args)
        VariantInit(&v);
    V_VT(&args[0]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&args[0]) = &result;
    V_VT(&args[1]) = VT_DISPATCH;
    V_DISPATCH(&args[1]) = nullptr;
    V_VT(&args[2]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&args[2]) = &argument;
    V_VT(&args[3]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&args[3]) = &command;
    DISPPARAMS params = {args, nullptr, 4, 0};
    VARIANT ret;
    VariantInit(&ret);
    HRESULT hr = object->Invoke(dispid_parse_command, IID_NULL, LOCALE_USER_DEFAULT,
                                DISPATCH_METHOD, &params, &ret, nullptr, nullptr);
    if (SUCCEEDED(hr) && V_VT(&ret) != VT_BOOL)
        hr = E_UNEXPECTED;
    if (handled)
        *handled = SUCCEEDED(hr) ? V_BOOL(&ret) : VARIANT_FALSE;
    VariantClear(&ret);
    return hr;
}

// The same for one object.
class parse_command {
  public:
    explicit parse_command(IDispatch* object) : object_(object) {}

    HRESULT operator()(BSTR& command, BSTR& argument, BSTR& result,
                       VARIANT_BOOL* handled = nullptr) const {
        return invoke_parse_command(object_, command, argument, result, handled);
    }

  private:
    IDispatch* object_;
};

} // namespace host

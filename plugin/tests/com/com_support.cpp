/*
 * Loads the DLL under test from a path in the environment, makes an object through its class
 * factory, and calls that object's methods by name. The steps build on each other: load_dll fills
 * the export pointers, create_plug uses one of them, and call turns a name into a DISPID and
 * invokes it. parse_command and parse narrow call to one method. main enters a single-threaded
 * apartment before the tests run and leaves it after them, and returns 2 when setup fails.
 */
#include "com_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace comtest {

std::wstring dll_path() {
    const char* unix_path = std::getenv("GLYZARVIK_DLL");
    if (!unix_path || !*unix_path)
        return L"";
    // /opt/a.dll becomes Z:\opt\a.dll; a path that does not start with a slash gets no drive,
    // though its slashes still turn.
    std::wstring path = unix_path[0] == '/' ? L"Z:" : L"";
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would widen
    // to 0xFFE9.
    for (const char* p = unix_path; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

// GetProcAddress hands out a generic function pointer; the exports' real
// types are known.
template <typename F> F export_of(HMODULE m, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

loaded_dll load_dll() {
    loaded_dll dll;
    dll.module.reset(LoadLibraryW(dll_path().c_str()));
    // On failure the export pointers stay null, which create_plug turns into an empty object.
    if (!dll.module)
        return dll;
    HMODULE m = dll.module.get();
    dll.can_unload_now = export_of<decltype(dll.can_unload_now)>(m, "DllCanUnloadNow");
    dll.get_class_object = export_of<decltype(dll.get_class_object)>(m, "DllGetClassObject");
    dll.register_server = export_of<decltype(dll.register_server)>(m, "DllRegisterServer");
    dll.unregister_server = export_of<decltype(dll.unregister_server)>(m, "DllUnregisterServer");
    return dll;
}

win::com_ptr<IDispatch> create_plug(const loaded_dll& dll) {
    win::com_ptr<IDispatch> object;
    win::com_ptr<IClassFactory> factory;
    if (!dll.get_class_object ||
        FAILED(dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void())))
        return object;
    // The HRESULT is dropped, so callers learn of a failure by testing the returned pointer.
    factory->CreateInstance(nullptr, IID_IDispatch, object.put_void());
    return object;
}

VARIANTARG by_ref(bstr_cell& cell) {
    return testsupport::by_ref(cell.value);
}

DISPID dispid_of(IDispatch* object, const wchar_t* name, HRESULT* hr) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT r = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (hr)
        *hr = r;
    return id;
}

HRESULT call(IDispatch* object, const wchar_t* name, std::vector<VARIANTARG> args, VARIANT* result,
             UINT* arg_err) {
    HRESULT hr;
    DISPID id = dispid_of(object, name, &hr);
    if (FAILED(hr))
        return hr;
    // IDispatch wants the last argument first: for ParseCommand the result slot lands in rgvarg[0]
    // and the command in rgvarg[3].
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                         static_cast<UINT>(reversed.size()), 0};
    UINT err = 0;
    EXCEPINFO excep = {};
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &excep,
                        &err);
    // excep starts zeroed and SysFreeString accepts null, so this holds whether or not the call
    // filled it in.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    if (arg_err)
        *arg_err = err;
    return hr;
}

HRESULT parse_command(IDispatch* object, bstr_cell& command, bstr_cell& argument,
                      bstr_cell& result_text, VARIANT* result) {
    return call(object, L"ParseCommand",
                {by_ref(command), by_ref(argument), null_object(), by_ref(result_text)}, result);
}

parse_answer parse(IDispatch* object, const std::wstring& word, const std::wstring& argument) {
    parse_answer answer;
    if (!object)
        return answer;
    bstr_cell command(word), text(argument), result_text(L"");
    VARIANT result;
    VariantInit(&result);
    answer.hr = parse_command(object, command, text, result_text, &result);
    // The type is checked before the union is read; a call that leaves the result empty counts as
    // not recognised.
    answer.recognised = V_VT(&result) == VT_BOOL && V_BOOL(&result) != VARIANT_FALSE;
    answer.result = result_text.text();
    VariantClear(&result);
    return answer;
}

std::string escaped(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

} // namespace comtest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    if (comtest::dll_path().empty()) {
        std::fprintf(stderr, "GLYZARVIK_DLL is not set\n");
        return 2;
    }
    int rc = RUN_ALL_TESTS();
    CoUninitialize();
    return rc;
}

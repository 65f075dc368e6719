// Measures what a host pays per call into the plug-in through automation:
// ParseCommand for a nickname command against Initialize (which does nothing,
// so it is the floor of an IDispatch::Invoke round trip), and creating an
// object from its ProgID. Expects the plug-in to be registered.
#include <windows.h>
#include <oleauto.h>

#include "glyphane.h"

#include <cstdio>

namespace {

double now_ns() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(freq.QuadPart);
}

template <typename F> double ns_per_call(long count, F&& call) {
    for (long i = 0; i < count / 10; ++i) // warm up
        call();
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        double start = now_ns();
        for (long i = 0; i < count; ++i)
            call();
        double each = (now_ns() - start) / count;
        if (each < best)
            best = each;
    }
    return best;
}

DISPID dispid_of(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

} // namespace

int main() {
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"glyphane.plug", &clsid);
    IDispatch* object = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        std::fprintf(stderr, "automation_bench: cannot create glyphane.plug: 0x%08lx\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }

    DISPID initialize = dispid_of(object, L"Initialize");
    DISPID parse_command = dispid_of(object, L"ParseCommand");

    // Initialize(nVersion, sUserEmail, oMessenger); arguments go in reverse.
    BSTR email = SysAllocString(L"someone@example.com");
    VARIANTARG init_args[3];
    for (VARIANTARG& v : init_args)
        VariantInit(&v);
    V_VT(&init_args[0]) = VT_DISPATCH;
    V_DISPATCH(&init_args[0]) = nullptr;
    V_VT(&init_args[1]) = VT_BSTR;
    V_BSTR(&init_args[1]) = email;
    V_VT(&init_args[2]) = VT_I4;
    V_I4(&init_args[2]) = 1;
    DISPPARAMS init_params = {init_args, nullptr, 3, 0};

    // ParseCommand(sCommand, sCommandArg, oConversationWnd, sResult) as a
    // host calls it: strings by reference, the result string in/out.
    BSTR command = SysAllocString(L"/xglynick");
    BSTR nickname = SysAllocString(L"Matthew the Thatcher"); // 20 characters
    BSTR result = nullptr;
    VARIANTARG parse_args[4];
    for (VARIANTARG& v : parse_args)
        VariantInit(&v);
    V_VT(&parse_args[0]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&parse_args[0]) = &result;
    V_VT(&parse_args[1]) = VT_DISPATCH;
    V_DISPATCH(&parse_args[1]) = nullptr;
    V_VT(&parse_args[2]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&parse_args[2]) = &nickname;
    V_VT(&parse_args[3]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&parse_args[3]) = &command;
    DISPPARAMS parse_params = {parse_args, nullptr, 4, 0};

    const long calls = 200000;
    bool ok = true;
    HRESULT last_failure = S_OK;
    auto check = [&](HRESULT r) {
        if (FAILED(r)) {
            ok = false;
            last_failure = r;
        }
    };
    double floor_ns = ns_per_call(calls, [&] {
        VARIANT ret;
        VariantInit(&ret);
        check(object->Invoke(initialize, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                             &init_params, &ret, nullptr, nullptr));
        VariantClear(&ret);
    });
    double parse_ns = ns_per_call(calls, [&] {
        VARIANT ret;
        VariantInit(&ret);
        check(object->Invoke(parse_command, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                             &parse_params, &ret, nullptr, nullptr));
        VariantClear(&ret);
    });
    double create_ns = ns_per_call(calls / 10, [&] {
        IDispatch* fresh = nullptr;
        check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&fresh)));
        if (fresh)
            fresh->Release();
    });

    // The same call through the dual interface's vtable: what the method
    // itself costs, without the type library's argument handling.
    _plug* direct = nullptr;
    object->QueryInterface(IID__plug, reinterpret_cast<void**>(&direct));
    double direct_ns = 0;
    if (direct) {
        direct_ns = ns_per_call(calls, [&] {
            VARIANT_BOOL handled = VARIANT_FALSE;
            check(direct->ParseCommand(command, nickname, nullptr, &result, &handled));
        });
        direct->Release();
    }

    std::printf("Initialize via Invoke (floor)   %8.0f ns/call\n", floor_ns);
    std::printf("ParseCommand /xglynick, 20 ch   %8.0f ns/call  (%.2fx the floor)\n", parse_ns,
                parse_ns / floor_ns);
    std::printf("ParseCommand through the vtable %8.0f ns/call\n", direct_ns);
    std::printf("CoCreateInstance from ProgID    %8.0f ns/object\n", create_ns);
    std::fflush(stdout);

    SysFreeString(result);
    SysFreeString(nickname);
    SysFreeString(command);
    SysFreeString(email);
    object->Release();
    CoUninitialize();
    if (!ok) {
        std::fprintf(stderr, "automation_bench: a call failed: 0x%08lx\n",
                     static_cast<unsigned long>(last_failure));
        return 1;
    }
    return 0;
}

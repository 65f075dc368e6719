// What a host pays per call into the plug-in through automation, in one
// process so that the figures compare: a nickname command as a host makes it,
// against the same strings around the old conversion, which is what the call
// cannot cost less than; the same call through the vtable; a method that
// takes the type library's generic Invoke; and creating an object.
#include <windows.h>
#include <oleauto.h>

#include "host_call.h"
#include "reference.h"
#include "rounds.h"
#include "win/unique.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr long batch = 2000;

#if defined(GLYPHANE_REFERENCE)
// "/nick " and the old conversion of argument, as a new string in *result;
// the string that was there is freed.
void old_nickname(BSTR argument, BSTR* result, bool backwards = false) {
    auto* source = reinterpret_cast<const char16_t*>(argument);
    if (backwards)
        reference::ConvertBackwards(source, SysStringLen(argument));
    else
        reference::ConvertForwards(source, SysStringLen(argument));
    const reference::text_buffer& text = reference::sConverted();
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(6 + text.length));
    std::memcpy(out, L"/nick ", 6 * sizeof(OLECHAR));
    std::memcpy(out + 6, text.data, text.length * sizeof(OLECHAR));
    const win::unique_bstr old(*result);
    *result = out;
}

// The old conversion behind the thinnest IDispatch there can be: Invoke
// takes the host's arguments as they come and does only the same strings
// around the conversion. What a host's call costs with no plug-in work and
// no checks, so that the IDispatch round trip itself can be told apart.
class thinnest final : public IDispatch {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* ret,
                                     EXCEPINFO*, UINT*) override {
        old_nickname(*V_BSTRREF(&p->rgvarg[2]), V_BSTRREF(&p->rgvarg[0]));
        V_VT(ret) = VT_BOOL;
        V_BOOL(ret) = VARIANT_TRUE;
        return S_OK;
    }
};
#endif

} // namespace

int main() {
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    HRESULT hr;
    CLSID clsid;
    win::com_ptr<IDispatch> object(host::create_plug(&hr, &clsid));
    if (!object) {
        std::fprintf(stderr, "automation_bench: cannot create glyphane.plug: 0x%08lx\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    bool ok = true;
    HRESULT last_failure = S_OK;
    auto check = [&](HRESULT r) {
        if (FAILED(r)) {
            ok = false;
            last_failure = r;
        }
    };
    host::parse_command parse(object.get());

    // Initialize(nVersion, sUserEmail, oMessenger); arguments go in reverse.
    win::unique_bstr email(SysAllocString(L"someone@example.com"));
    VARIANTARG init_args[3];
    for (VARIANTARG& v : init_args)
        VariantInit(&v);
    V_VT(&init_args[0]) = VT_DISPATCH;
    V_DISPATCH(&init_args[0]) = nullptr;
    V_VT(&init_args[1]) = VT_BSTR;
    V_BSTR(&init_args[1]) = email.get();
    V_VT(&init_args[2]) = VT_I4;
    V_I4(&init_args[2]) = 1;
    DISPPARAMS init_params = {init_args, nullptr, 3, 0};

    win::unique_bstr command(SysAllocString(L"/xglynick"));
    win::unique_bstr nickname(SysAllocString(L"Matthew")); // 7 characters
    const wchar_t expected[] = L"/nick \u041C\u0430\u0442\u040B\u0437\u03C9";
    win::unique_bstr backwards_command(SysAllocString(L"/xglybackwards"));
    win::unique_bstr converted_nickname(SysAllocString(expected + 6)); // 6 characters
    win::com_ptr<_plug> direct;
    object->QueryInterface(IID__plug, direct.put_void());

    // A host's call: an empty result string in, the result freed.
    auto nickname_call = [&](const host::parse_command& through) {
        return [&, through] {
            win::unique_bstr result(SysAllocString(L""));
            check(through(*command.addressof(), *nickname.addressof(), *result.addressof()));
        };
    };
    rounds::group g("a nickname command, 7 characters: an empty result string in, the result "
                    "freed");
#if defined(GLYPHANE_REFERENCE)
    // The host's strings around the old conversion: what is left of the
    // call without the plug-in's own work and the dispatch.
    int floor = g.add(
        "the same strings around the old conversion (bd484a1, -O2)",
        [&] {
            win::unique_bstr result(SysAllocString(L""));
            old_nickname(nickname.get(), result.addressof());
        },
        batch);
#else
    int floor = -1;
#endif
#if defined(GLYPHANE_REFERENCE)
    thinnest thin;
    host::parse_command parse_thin(&thin);
    int thin_floor = g.add("the same behind the thinnest IDispatch::Invoke",
                           nickname_call(parse_thin), batch, floor);
#else
    int thin_floor = -1;
#endif
    int through_invoke = g.add("ParseCommand /xglynick through IDispatch::Invoke",
                               nickname_call(parse), batch, floor);
    int through_vtable = -1;
    if (direct)
        through_vtable = g.add(
            "ParseCommand /xglynick through the vtable",
            [&] {
                win::unique_bstr result(SysAllocString(L""));
                VARIANT_BOOL handled = VARIANT_FALSE;
                check(direct->ParseCommand(command.get(), nickname.get(), nullptr,
                                           result.addressof(), &handled));
            },
            batch, floor);
#if defined(GLYPHANE_REFERENCE)
    int backwards_floor = g.add(
        "backwards: the same strings around the old conversion (bd484a1, -O2)",
        [&] {
            win::unique_bstr result(SysAllocString(L""));
            old_nickname(converted_nickname.get(), result.addressof(), true);
        },
        batch);
#else
    int backwards_floor = -1;
#endif
    int backwards_invoke = g.add(
        "ParseCommand /xglybackwards of the nickname through IDispatch::Invoke",
        [&] {
            win::unique_bstr result(SysAllocString(L""));
            check(parse(*backwards_command.addressof(), *converted_nickname.addressof(),
                        *result.addressof()));
        },
        batch, backwards_floor);
    g.add(
        "Initialize through IDispatch::Invoke (the type library's Invoke)",
        [&] {
            win::unique_variant ret;
            check(object->Invoke(dispid_initialize, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                 &init_params, ret.put(), nullptr, nullptr));
        },
        batch, through_invoke);
    g.add(
        "CoCreateInstance from the ProgID's CLSID, and Release",
        [&] {
            win::com_ptr<IDispatch> fresh;
            check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   fresh.put_void()));
        },
        batch / 20);
    g.run(31);
    g.print();
    if (floor >= 0)
        std::printf("== a nickname call: %.2fx the time of the same strings around the old "
                    "conversion forwards, %.2fx backwards (goal: 1.30x or less); forwards %.2fx "
                    "the same behind the thinnest Invoke\n",
                    g.ratio_of(through_invoke).median, g.ratio_of(backwards_invoke).median,
                    g.ratio_of(through_invoke, thin_floor).median);
    (void)through_vtable;

    // The answer the figures are of.
    {
        win::unique_bstr result(SysAllocString(L""));
        check(parse(*command.addressof(), *nickname.addressof(), *result.addressof()));
        if (SysStringLen(result.get()) != wcslen(expected) ||
            std::memcmp(result.get(), expected, sizeof expected - sizeof(wchar_t)) != 0) {
            ok = false;
            last_failure = E_UNEXPECTED;
        }
    }
    {
        win::unique_bstr result(SysAllocString(L""));
        check(parse(*backwards_command.addressof(), *converted_nickname.addressof(),
                    *result.addressof()));
        if (std::wstring(result.get(), SysStringLen(result.get())) != L"/nick Matthew") {
            ok = false;
            last_failure = E_UNEXPECTED;
        }
    }
    converted_nickname.reset();
    backwards_command.reset();
    direct.reset();
    nickname.reset();
    command.reset();
    email.reset();
    object.reset();
    CoUninitialize();
    if (!ok) {
        std::fprintf(stderr, "automation_bench: a call failed: 0x%08lx\n",
                     static_cast<unsigned long>(last_failure));
        return 1;
    }
    return 0;
}

// A long text in the 32-bit build, as users run it: the conversion alone on
// each path the processor has, and ParseCommand of the same text through the
// registered DLL's IDispatch, in one process so that the figures compare.
// Expects the plug-in to be registered.
#include <windows.h>
#include <oleauto.h>

#include "ChrSet.h"
#include "corpus.h"
#include "paths.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t text_units = 1 << 20;
constexpr int runs = 41;

double now_ms() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e3 / static_cast<double>(freq.QuadPart);
}

struct timing {
    double best, median;
};

// prepare runs untimed before each call, so that the call alone is measured.
template <typename Prepare, typename Call> timing time_calls(Prepare&& prepare, Call&& call) {
    std::vector<double> ms;
    for (int i = 0; i < runs + 2; ++i) {
        prepare();
        double start = now_ms();
        call();
        double took = now_ms() - start;
        if (i >= 2) // warm-up
            ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void print(const char* what, timing t, double bytes) {
    std::printf("%-42s %6.3f ms median, %6.3f best  (%5.2f GiB/s)\n", what, t.median, t.best,
                bytes / (t.median / 1e3) / (1 << 30));
}

} // namespace

int main() {
    const std::u16string text = corpus::english_like(text_units);
    const double bytes = static_cast<double>(text.size() * sizeof(char16_t));
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    std::u16string converted;

    const struct {
        ChrSet::path p;
        const char* name;
    } paths[] = {{ChrSet::path::plain, "plain"},
                 {ChrSet::path::ssse3, "ssse3"},
                 {ChrSet::path::avx2, "avx2"}};
    timing plain_forwards = {0, 0};
    std::printf("1 M characters of English-like text, 32-bit build\n");
    for (const auto& path : paths) {
        if (!ChrSet::use_path(path.p)) {
            std::printf("%-42s not on this processor or system\n", path.name);
            continue;
        }
        std::size_t length = 0;
        timing f = time_calls(
            [] {}, [&] { length = ChrSet::forwards(text.data(), text.size(), out.data()); });
        converted.assign(out.data(), length);
        timing b = time_calls(
            [] {}, [&] { ChrSet::backwards(converted.data(), converted.size(), out.data()); });
        print((std::string("ChrSet::forwards, ") + path.name).c_str(), f, bytes);
        print((std::string("ChrSet::backwards, ") + path.name).c_str(), b,
              static_cast<double>(converted.size() * sizeof(char16_t)));
        if (path.p == ChrSet::path::plain)
            plain_forwards = f;
    }
    ChrSet::use_path(ChrSet::path::automatic);

    if (FAILED(CoInitialize(nullptr)))
        return 1;
    CLSID clsid;
    IDispatch* object = nullptr;
    HRESULT hr = CLSIDFromProgID(L"glyphane.plug", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object));
    DISPID parse_command = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"ParseCommand");
    if (SUCCEEDED(hr))
        hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &parse_command);
    if (FAILED(hr)) {
        std::fprintf(stderr, "long_text_bench: cannot reach glyphane.plug: 0x%08lx\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }

    // As a host calls it: strings by reference, the result string in/out. The
    // host takes each result and frees it; that is not timed.
    BSTR command = SysAllocString(L"/xgly");
    BSTR argument = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), text.size());
    BSTR result = nullptr;
    VARIANTARG args[4];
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
    bool ok = true;
    timing parse = time_calls(
        [&] {
            SysFreeString(result);
            result = nullptr;
        },
        [&] {
            VARIANT ret;
            VariantInit(&ret);
            if (FAILED(object->Invoke(parse_command, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                      &params, &ret, nullptr, nullptr)))
                ok = false;
            VariantClear(&ret);
        });
    ok = ok && SysStringLen(result) > 0;
    print("ParseCommand /xgly through IDispatch", parse, bytes);
    if (plain_forwards.median > 0)
        std::printf("ParseCommand against ChrSet::forwards, plain: %.2f times as fast (best "
                    "against best: %.2f)\n",
                    plain_forwards.median / parse.median, plain_forwards.best / parse.best);

    SysFreeString(result);
    SysFreeString(argument);
    SysFreeString(command);
    object->Release();
    CoUninitialize();
    if (!ok) {
        std::fprintf(stderr, "long_text_bench: ParseCommand failed\n");
        return 1;
    }
    return 0;
}

// Drives the plug-in for a long while as a host does, and watches the
// process's committed memory: two apartments each create objects, call
// ParseCommand with nicknames and now and then with a 1 M-character text, and
// release them again; COM is asked to unload unused libraries every so
// often; in each round a third thread comes, does the same briefly, and goes.
// Expects the plug-in to be registered. Exits 1 if any call fails or gives a
// wrong result.
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "host_call.h"
#include "win/unique.h"

namespace {

int rounds = 4; // soak_bench [rounds]: more for a longer soak
constexpr int apartments = 2;
constexpr long cycles_per_round = 1250;    // per apartment: 10,000 objects in all
constexpr long calls_per_object = 100;     // 1,000,000 ParseCommand calls in all
constexpr long large_every = 1000;         // one call in a thousand has 1 M characters
constexpr long free_libraries_every = 250; // create/release cycles
constexpr UINT large_length = 1 << 20;

SIZE_T committed() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

double seconds() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

struct command {
    const wchar_t* word;
    const wchar_t* argument;
    const wchar_t* expected; // null: not a command of the plug-in
};

const command nicknames[] = {
    {L"/xglynick", L"Matthew", L"/nick \u041C\u0430\u0442\u040B\u0437\u03C9"},
    {L"/xglyforwards", L"Hello", L"/nick \u04A2\u0437\u0406\u0406\u043E"},
    {L"/xglybackwards", L"\u04A2\u0437\u0406\u0406\u043E", L"/nick Hello"},
    {L"/XGLY", L"tttt", L"\u03C0\u03C0"},
    {L"/xglyreplacenick", L"", L"/xglyforwards (!NP)"},
    {L"/nick", L"Matthew", nullptr},
};

CLSID plug_clsid;
win::unique_bstr large_text; // 1 M characters of "The " repeated, shared read-only

struct tally {
    long calls = 0;
    long failures = 0;
    HRESULT last_failure = S_OK;
};

bool same(BSTR s, const wchar_t* expected) {
    UINT n = SysStringLen(s);
    for (UINT i = 0; i < n; ++i)
        if (expected[i] != s[i])
            return false;
    return expected[n] == 0;
}

// ParseCommand as a host calls it: strings by reference, sResult in/out.
void parse(IDispatch* object, BSTR word, BSTR argument, const wchar_t* expected,
           UINT expected_length, tally& t) {
    win::unique_bstr result(SysAllocString(L"before"));
    VARIANT_BOOL handled = VARIANT_FALSE;
    HRESULT hr = host::invoke_parse_command(object, word, argument, *result.addressof(), &handled);
    ++t.calls;
    bool right = SUCCEEDED(hr) &&
                 (expected ? handled == VARIANT_TRUE &&
                                 (expected_length ? SysStringLen(result.get()) == expected_length
                                                  : same(result.get(), expected))
                           : handled == VARIANT_FALSE && same(result.get(), L"before"));
    if (!right) {
        ++t.failures;
        t.last_failure = FAILED(hr) ? hr : E_UNEXPECTED;
    }
}

// One apartment's share of a round: objects created, used and released.
void work(long cycles, long first_call, tally& t) {
    win::unique_bstr words[6], arguments[6];
    for (int i = 0; i < 6; ++i) {
        words[i].reset(SysAllocString(nicknames[i].word));
        arguments[i].reset(SysAllocString(nicknames[i].argument));
    }
    const win::unique_bstr forwards(SysAllocString(L"/xgly"));
    long call = first_call;
    for (long c = 0; c < cycles; ++c) {
        {
            win::com_ptr<IDispatch> object;
            HRESULT hr = CoCreateInstance(plug_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                          object.put_void());
            if (FAILED(hr)) {
                ++t.failures;
                t.last_failure = hr;
                continue;
            }
            for (long i = 0; i < calls_per_object; ++i, ++call) {
                if (call % large_every == large_every - 1) {
                    // "The " becomes two units: Ћз and a blank.
                    parse(object.get(), forwards.get(), large_text.get(), L"", large_length / 4 * 3,
                          t);
                } else {
                    const command& k = nicknames[call % 6];
                    parse(object.get(), words[call % 6].get(), arguments[call % 6].get(),
                          k.expected, 0, t);
                }
            }
        }
        // Never on a round's last cycle: the figures between rounds are then
        // taken with the DLL loaded and each apartment's text in place.
        if (c % free_libraries_every == free_libraries_every / 2)
            CoFreeUnusedLibrariesEx(0, 0);
    }
}

struct apartment {
    win::unique_handle thread;
    win::unique_handle go;   // a round may start
    win::unique_handle done; // the round is finished
    int index = 0;
    int round = 0;
    tally t;
};

DWORD WINAPI apartment_main(void* p) {
    auto* a = static_cast<apartment*>(p);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        WaitForSingleObject(a->go.get(), INFINITE);
        if (a->round < 0)
            break;
        long first = (static_cast<long>(a->round) * apartments + a->index) * cycles_per_round *
                     calls_per_object;
        work(cycles_per_round, first + a->index * 7, a->t);
        SetEvent(a->done.get());
    }
    CoUninitialize();
    return 0;
}

// The thread that comes and goes: its own apartment, a few objects, one
// large text, then it ends while the DLL may still be loaded.
DWORD WINAPI passing_main(void* p) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    work(10, large_every - 1, *static_cast<tally*>(p));
    CoUninitialize();
    return 0;
}

void print_memory(const char* when, SIZE_T bytes, double since) {
    std::printf("%-28s %8.2f MiB committed  (%6.1f s)\n", when,
                static_cast<double>(bytes) / (1024.0 * 1024.0), seconds() - since);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::atoi(argv[1]) > 0)
        rounds = std::atoi(argv[1]);
    double start = seconds();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    HRESULT hr = CLSIDFromProgID(L"glyphane.plug", &plug_clsid);
    if (FAILED(hr)) {
        std::fprintf(stderr, "soak_bench: glyphane.plug is not registered: 0x%08lx\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    large_text.reset(SysAllocStringLen(nullptr, large_length));
    for (UINT i = 0; i < large_length; ++i)
        large_text.get()[i] = L"The "[i % 4];

    SIZE_T at_start = committed();
    print_memory("start", at_start, start);
    apartment a[apartments];
    for (int i = 0; i < apartments; ++i) {
        a[i].index = i;
        a[i].go.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        a[i].done.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        a[i].thread.reset(CreateThread(nullptr, 0, apartment_main, &a[i], 0, nullptr));
    }
    tally passing;
    SIZE_T after_first = 0, middle = 0, last_round = 0;
    for (int r = 0; r < rounds; ++r) {
        for (apartment& x : a) {
            x.round = r;
            SetEvent(x.go.get());
        }
        {
            const win::unique_handle visitor(
                CreateThread(nullptr, 0, passing_main, &passing, 0, nullptr));
            WaitForSingleObject(visitor.get(), INFINITE);
        }
        for (apartment& x : a)
            WaitForSingleObject(x.done.get(), INFINITE);
        SIZE_T now = committed();
        char label[40];
        std::snprintf(label, sizeof label, "after round %d of %d", r + 1, rounds);
        print_memory(label, now, start);
        if (r == 0)
            after_first = now;
        if (r == (rounds > 1 ? rounds / 2 - 1 : 0))
            middle = now;
        last_round = now;
    }
    for (apartment& x : a) {
        x.round = -1;
        SetEvent(x.go.get());
        WaitForSingleObject(x.thread.get(), INFINITE);
        x.thread.reset();
        x.go.reset();
        x.done.reset();
    }
    CoFreeUnusedLibrariesEx(0, 0);
    SIZE_T at_end = committed();
    print_memory("end, apartments gone", at_end, start);

    long calls = passing.calls, failures = passing.failures;
    HRESULT last = passing.last_failure;
    for (const apartment& x : a) {
        calls += x.t.calls;
        failures += x.t.failures;
        if (FAILED(x.t.last_failure))
            last = x.t.last_failure;
    }
    auto mib = [](SIZE_T from, SIZE_T to) {
        return (static_cast<double>(to) - static_cast<double>(from)) / (1024.0 * 1024.0);
    };
    std::printf("%ld ParseCommand calls, %ld objects. Committed memory from the end of round 1 "
                "(which takes the heap's and each apartment's first buffers): %+.2f MiB to the "
                "middle, %+.2f MiB to the last round; with the apartments gone and the DLL "
                "unloaded, %+.2f MiB against the start\n",
                calls, rounds * apartments * cycles_per_round + rounds * 10L,
                mib(after_first, middle), mib(after_first, last_round), mib(at_start, at_end));
    large_text.reset();
    CoUninitialize();
    if (failures) {
        std::fprintf(stderr, "soak_bench: %ld calls failed or answered wrongly, last 0x%08lx\n",
                     failures, static_cast<unsigned long>(last));
        return 1;
    }
    return 0;
}

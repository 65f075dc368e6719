// The in-process server machinery: class factory, unload rules, apartments,
// and loading away from the preferred base. Suites that need the DLL absent
// from the process at their start run in a process of their own (see
// CMakeLists.txt).
#include "com_support.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <thread>

namespace {

using namespace comtest;

// A bare file name matches a loaded module in whatever directory it sits, and GetModuleHandleW
// adds no reference, so asking whether the DLL is loaded cannot itself keep it loaded.
const wchar_t dll_name[] = L"glyZarvik.dll";

// Memory committed by the whole process, in bytes: heaps, stacks and the test's own strings count
// too. One reading says little, so the tests compare two readings taken under like conditions and
// leave some slack.
SIZE_T private_bytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

TEST(ClassFactory, OnlyForPlug) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const GUID& clsid : {CLSID_NULL, other, IID__plug, LIBID_glyphane}) {
        // Starts as a non-null value so that the null found afterwards shows that the refused call
        // cleared the output pointer.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, dll.get_class_object(clsid, IID_IClassFactory, &p));
        EXPECT_EQ(nullptr, p);
    }
    win::com_ptr<IUnknown> unknown;
    EXPECT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IUnknown, unknown.put_void()));
    // IDispatch belongs to the objects that the factory makes, not to the factory, so the class is
    // found but the interface is refused.
    win::com_ptr<IDispatch> not_a_factory;
    EXPECT_EQ(E_NOINTERFACE,
              dll.get_class_object(CLSID_plug, IID_IDispatch, not_a_factory.put_void()));
}

TEST(ClassFactory, CreatesANewObjectEachTime) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    win::com_ptr<IClassFactory> factory;
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void()));

    win::com_ptr<IUnknown> a, b;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, a.put_void()));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, b.put_void()));
    EXPECT_NE(a.get(), b.get());

    // The request asks for IUnknown, the interface that COM requires when aggregating, so the
    // refusal can only come from the non-null outer object.
    win::com_ptr<IUnknown> aggregated;
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              factory->CreateInstance(a.get(), IID_IUnknown, aggregated.put_void()));
    EXPECT_FALSE(aggregated);
    win::com_ptr<IUnknown> wrong;
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, wrong.put_void()));
    EXPECT_FALSE(wrong);

    // Every good reference goes first. An object leaked by a refused creation would then be the
    // only thing left to make can_unload_now answer S_FALSE.
    a.reset();
    b.reset();
    factory.reset();
    // The refused creations left no object behind.
    EXPECT_EQ(S_OK, dll.can_unload_now());
}

TEST(ClassFactory, CanUnloadNowFollowsObjectsLocksAndFactoryReferences) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    EXPECT_EQ(S_OK, dll.can_unload_now());
    win::com_ptr<IClassFactory> factory, again;
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_FALSE, dll.can_unload_now()) << "a factory reference is held";
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IUnknown, again.put_void()));
    // Three references now exist: factory, again and third. Dropping two must leave the DLL in
    // use, which fails if the factory's references are not counted one by one.
    win::com_ptr<IClassFactory> third = factory.copy();
    again.reset();
    third.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now()) << "one factory reference is left";

    win::com_ptr<IDispatch> first, second;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, first.put_void()));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, second.put_void()));
    // This lock is held past the release of the factory pointer it was taken through, and is given
    // back near the end through a pointer fetched anew.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now());
    // A second reference to the first object: resetting first leaves that object alive, and
    // resetting extra ends it while the second object still lives.
    win::com_ptr<IDispatch> extra = first.copy();
    first.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now());
    extra.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now());
    // Calls load the type description; releasing must still free everything.
    bstr_cell email(L"");
    variant result;
    EXPECT_EQ(S_OK, call(second.get(), L"Initialize",
                         {by_value(LONG{1}), by_ref(email), null_object()}, &result.v));
    second.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now()) << "the lock is held";

    // The lock from before still counts, so the locks go 1, 2, 1, 0 over the next three calls. The
    // last unlock undoes a lock taken through an earlier factory pointer, so locks must be counted
    // for the module as a whole.
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.reset();
    EXPECT_EQ(S_OK, dll.can_unload_now());
}

TEST(ClassFactory, AnUnlockWithoutALockIsIgnored) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    win::com_ptr<IClassFactory> factory;
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void()));
    // A plain counter would go 0, -1, -2 and then -1 at the real lock. Ignoring the extra unlocks
    // keeps it at 0, so the lock makes it 1 and the single unlock below brings it back to 0.
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.reset();
    EXPECT_EQ(S_FALSE, dll.can_unload_now()) << "the lock taken after the extra unlocks is lost";
    ASSERT_EQ(S_OK, dll.get_class_object(CLSID_plug, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.reset();
    EXPECT_EQ(S_OK, dll.can_unload_now());
}

// Registers through the DLL itself and lets it go again, so that COM alone
// holds it afterwards.
void register_in_process() {
    loaded_dll dll = load_dll();
    // A failed ASSERT returns from this helper only and the calling test runs on. The dll object
    // releases the module when the helper returns, which the callers check before they go on.
    ASSERT_TRUE(dll.module);
    ASSERT_EQ(S_OK, dll.register_server());
}

TEST(Unload, ModuleLeavesTheProcessAfterTheLastRelease) {
    register_in_process();
    // With the module gone here, its later presence can only be due to COM; a leftover reference
    // from registration would keep it loaded to the end.
    ASSERT_EQ(nullptr, GetModuleHandleW(dll_name));

    win::com_ptr<IDispatch> object;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_plug, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     object.put_void()));
    ASSERT_NE(nullptr, GetModuleHandleW(dll_name));
    EXPECT_EQ(S_OK, parse(object.get(), L"/xglynick", L"Hello").hr);

    // A delay of zero lets COM free a DLL as soon as it reports that it can unload, instead of
    // after a grace period, so the result can be checked at once.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_NE(nullptr, GetModuleHandleW(dll_name)) << "unloaded while an object lives";

    object.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(dll_name));
}

// Hosts and script engines keep the factory from CoGetClassObject and create
// objects from it later, without LockServer.
TEST(Unload, ModuleLeavesOnlyWhenTheHeldFactoryIsReleased) {
    register_in_process();
    ASSERT_EQ(nullptr, GetModuleHandleW(dll_name));
    win::com_ptr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_plug, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.put_void()));
    // The object of each round is released at the end of the loop body, so the second round's
    // cleanup runs after an object has come and gone, with the factory alone holding the DLL.
    for (int round = 0; round < 2; ++round) {
        CoFreeUnusedLibrariesEx(0, 0);
        ASSERT_NE(nullptr, GetModuleHandleW(dll_name)) << "unloaded under a held factory";
        win::com_ptr<IDispatch> object;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, object.put_void()));
        bstr_cell email(L"");
        variant result;
        EXPECT_EQ(S_OK, call(object.get(), L"Initialize",
                             {by_value(LONG{1}), by_ref(email), null_object()}, &result.v));
    }
    factory.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(dll_name));
}

TEST(Unload, FreeLibraryOfTheLastReferenceRemovesIt) {
    {
        loaded_dll dll = load_dll();
        ASSERT_TRUE(dll.module);
        win::com_ptr<IDispatch> object = create_plug(dll);
        EXPECT_EQ(S_OK, parse(object.get(), L"/xgly", L"Hello").hr);
        // Released by hand because can_unload_now must be asked with no object alive; the
        // destructor would run only after that question.
        object.reset();
        EXPECT_EQ(S_OK, dll.can_unload_now());
    }
    EXPECT_EQ(nullptr, GetModuleHandleW(dll_name));
}

TEST(Apartments, TextOfThreadsThatEndedIsFreed) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    // Each thread leaves a converted text of about 2 MB behind when it ends;
    // kept, 24 of them would add some 48 MB to the process.
    const std::wstring big(1 << 20, L'e');
    const int threads = 24;
    // The object lives in an inner block so that it is released before CoUninitialize closes its
    // apartment. The DLL stays loaded through dll all along, so the text has to be freed when the
    // thread ends, not by an unload.
    auto convert_once = [&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            win::com_ptr<IDispatch> object = create_plug(dll);
            parse(object.get(), L"/xgly", big);
        }
        CoUninitialize();
    };
    std::thread(convert_once).join(); // the first run sets up what stays
    SIZE_T before = private_bytes();
    for (int i = 0; i < threads; ++i)
        std::thread(convert_once).join();
    SIZE_T after = private_bytes();
    // The allowance is added to before rather than before subtracted from after: SIZE_T is
    // unsigned, and a process that shrank would wrap to a huge number. 12 MB is a quarter of what
    // 24 lost texts would take.
    EXPECT_LT(after, before + 12 * 1024 * 1024)
        << "before " << before / 1024 << " KB, after " << after / 1024 << " KB";
}

// The DLL unloads on one thread while another, still running, holds an 8 MB
// text: the unload frees it too.
TEST(Unload, FreeLibraryFreesTheTextOfEveryThread) {
    const std::wstring big(4 << 20, L'e');
    auto round = [&] {
        loaded_dll dll = load_dll();
        ASSERT_TRUE(dll.module);
        // Both events are manual-reset and start unset, so a signal given before the other thread
        // begins to wait is not lost.
        const win::unique_handle converted(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const win::unique_handle unloaded(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(converted && unloaded);
        bool ok = false;
        std::thread holder([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            {
                win::com_ptr<IDispatch> object = create_plug(dll);
                ok = parse(object.get(), L"/xgly", big).hr == S_OK;
            }
            CoUninitialize();
            SetEvent(converted.get());
            WaitForSingleObject(unloaded.get(), INFINITE); // still alive while the DLL goes
        });
        // Once this returns, the holder has released its object and left its apartment, so no call
        // into the DLL is running when the module is freed.
        WaitForSingleObject(converted.get(), INFINITE);
        dll.module.reset();
        // Stored and checked only after the join: the holder must still be waiting when the DLL
        // goes, and leaving the lambda with an unjoined std::thread would terminate the process.
        bool gone = GetModuleHandleW(dll_name) == nullptr;
        SetEvent(unloaded.get());
        holder.join();
        EXPECT_TRUE(ok);
        EXPECT_TRUE(gone);
    };
    round(); // the first sets up what stays (type library caches, heaps)
    SIZE_T before = private_bytes();
    // Three lost texts would add 24 MB. Even one, at 8 MB, exceeds the 6 MB allowed below.
    for (int i = 0; i < 3; ++i)
        round();
    SIZE_T after = private_bytes();
    // Lost, each round's text would add 8 MB.
    EXPECT_LT(after, before + 6 * 1024 * 1024)
        << "before " << before / 1024 << " KB, after " << after / 1024 << " KB";
}

// The same through COM alone. One apartment converts a large text and ends
// (CoUninitialize) while its thread runs on; the DLL stays for a second
// apartment, whose CoUninitialize then unloads it on that other thread.
TEST(Unload, ModuleLeavesWithEveryApartmentsText) {
    register_in_process();
    ASSERT_EQ(nullptr, GetModuleHandleW(dll_name));
    const std::wstring big(4 << 20, L'e');
    // One thread's script, with events to fix its place among the others: wait for the turn,
    // convert, release the object, report, hold the apartment open until told, close it, report
    // again.
    auto apartment = [](const std::wstring& text, bool& ok, HANDLE wait_before, HANDLE set_after,
                        HANDLE wait_to_end, HANDLE set_ended) {
        WaitForSingleObject(wait_before, INFINITE);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            win::com_ptr<IDispatch> object;
            CoCreateInstance(CLSID_plug, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             object.put_void());
            ok = parse(object.get(), L"/xgly", text).hr == S_OK;
        }
        SetEvent(set_after);
        WaitForSingleObject(wait_to_end, INFINITE);
        CoUninitialize();
        SetEvent(set_ended);
    };
    auto round = [&](bool* unloaded) {
        win::unique_handle events[6];
        for (auto& event : events)
            event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        auto e = [&](int i) { return events[i].get(); };
        // Event 0 starts the first thread, 1 says it has converted, 2 that the second has too, 3
        // that the first apartment is closed, 4 that the second is. Event 5 lets the first thread
        // end.
        SetEvent(e(0));
        bool ok_first = false, ok_second = false;
        // first: converts; second: converts; first ends its apartment; second
        // ends its own, and the DLL goes.
        std::thread first([&] {
            apartment(big, ok_first, e(0), e(1), e(2), e(3));
            WaitForSingleObject(e(5), INFINITE); // the thread outlives the DLL
        });
        // The second text is one character long, so any large amount still held after the unload
        // is the first thread's.
        std::thread second([&] { apartment(L"e", ok_second, e(1), e(2), e(3), e(4)); });
        second.join();
        *unloaded = GetModuleHandleW(dll_name) == nullptr;
        // Measured before event 5 is set, while the first thread still runs, so cleanup at that
        // thread's end cannot hide a text that the unload left behind.
        SIZE_T now = private_bytes();
        SetEvent(e(5));
        first.join();
        EXPECT_TRUE(ok_first && ok_second);
        return now;
    };
    bool unloaded = false;
    // The first round also pays for what stays in the process, so its reading serves as the
    // baseline for the three that follow.
    SIZE_T before = round(&unloaded);
    ASSERT_TRUE(unloaded) << "the DLL stayed after the second apartment's CoUninitialize";
    SIZE_T after = before;
    for (int i = 0; i < 3; ++i)
        after = round(&unloaded);
    // Lost, each round's text would add 8 MB.
    EXPECT_LT(after, before + 6 * 1024 * 1024)
        << "before " << before / 1024 << " KB, after " << after / 1024 << " KB";
}

TEST(Apartments, ALargeTextIsGivenBackByTheNextCommand) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    win::com_ptr<IDispatch> object = create_plug(dll);
    ASSERT_EQ(S_OK, parse(object.get(), L"/xgly", L"Hello").hr);
    SIZE_T before = private_bytes();
    // Backwards needs room for twice the text: 12 MB for 3 M characters.
    ASSERT_EQ(S_OK, parse(object.get(), L"/xglybackwards", std::wstring(3'000'000, L'a')).hr);
    // The small command comes on the same thread and object, with the DLL still loaded, so neither
    // a thread's end nor an unload can account for the memory coming back.
    ASSERT_EQ(S_OK, parse(object.get(), L"/xglynick", L"Matthew").hr);
    SIZE_T after = private_bytes();
    EXPECT_LT(after, before + 4 * 1024 * 1024)
        << "before " << before / 1024 << " KB, after " << after / 1024 << " KB";
}

TEST(Relocation, WorksWhenThePreferredBaseIsTaken) {
    // A module gets its address when it is loaded, so a copy already in the process would make the
    // reservation below pointless.
    ASSERT_EQ(nullptr, GetModuleHandleW(dll_name));
    void* preferred = reinterpret_cast<void*>(0x11000000);
    // Reserving takes the addresses 0x11000000 to 0x110FFFFF without committing memory, which is
    // enough to keep the loader from mapping an image there. VirtualAlloc returns null if part of
    // the range is in use.
    void* taken = VirtualAlloc(preferred, 0x100000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_EQ(preferred, taken) << "could not occupy 0x11000000";

    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    // A module handle is the address at which the module was loaded, so a different value shows
    // that it was moved.
    EXPECT_NE(reinterpret_cast<HMODULE>(preferred), dll.module.get());
    win::com_ptr<IDispatch> object = create_plug(dll);
    ASSERT_TRUE(object);
    bstr_cell command(L"/xglynick"), argument(L"Hello"), result_text(L"");
    variant result;
    ASSERT_EQ(S_OK, parse_command(object.get(), command, argument, result_text, &result.v));
    // Each of the five letters of Hello becomes one Cyrillic character, both l's the same one,
    // behind the /nick command. A right answer needs code and data that work at the new address.
    EXPECT_EQ(L"/nick \u04A2\u0437\u0406\u0406\u043E", result_text.text());
    bstr_cell name(L"");
    LONG commands = 0, tags = 0;
    EXPECT_EQ(S_OK, call(object.get(), L"GetPublishInfo",
                         {by_ref(name), by_ref(commands), by_ref(tags)}, &result.v));
    EXPECT_EQ(L"Glyphane by Zarvik", name.text());
    object.reset();
    VirtualFree(taken, 0, MEM_RELEASE);
}

} // namespace

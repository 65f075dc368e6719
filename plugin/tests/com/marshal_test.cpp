// A call from another apartment reaches the object through the registered
// type library: the interface has no proxy DLL of its own.
#include "com_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace comtest;

// Runs on its own multithreaded apartment, so every call to the object is a
// cross-apartment call that the object's thread answers from its message loop.
struct remote_call {
    IStream* stream = nullptr;
    HRESULT unmarshal = E_FAIL;
    HRESULT call = E_FAIL;
    bool is_proxy = false;
    VARIANT_BOOL result = VARIANT_FALSE;
    std::wstring text;
    const void* object = nullptr;

    void run() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            win::com_ptr<_plug> plugin;
            unmarshal = CoGetInterfaceAndReleaseStream(stream, IID__plug, plugin.put_void());
            if (SUCCEEDED(unmarshal)) {
                is_proxy = plugin.get() != object;
                win::unique_bstr command(SysAllocString(L"/xglynick"));
                win::unique_bstr argument(SysAllocString(L"Hello"));
                win::unique_bstr reply(SysAllocString(L"before"));
                BSTR slot = reply.release();
                call = plugin->ParseCommand(command.get(), argument.get(), nullptr, &slot, &result);
                reply.reset(slot);
                if (reply)
                    text.assign(reply.get(), SysStringLen(reply.get()));
            }
        }
        CoUninitialize();
    }
};

TEST(Marshalling, CallsFromAnotherApartmentGoThroughTheTypeLibrary) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    ASSERT_EQ(S_OK, dll.register_server());
    win::com_ptr<IDispatch> object = create_plug(dll);
    ASSERT_TRUE(object);
    win::com_ptr<_plug> plugin;
    ASSERT_EQ(S_OK, object->QueryInterface(IID__plug, plugin.put_void()));

    remote_call remote;
    remote.object = plugin.get();
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID__plug, plugin.get(), &remote.stream));
    win::unique_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(done);
    HANDLE done_handle = done.get();
    std::thread caller([&] {
        remote.run();
        SetEvent(done_handle);
    });
    // This apartment answers the calls, so it keeps its messages moving
    // until the caller is done.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &done_handle, FALSE, 10000, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    caller.join();

    ASSERT_EQ(S_OK, remote.unmarshal);
    EXPECT_TRUE(remote.is_proxy);
    EXPECT_EQ(S_OK, remote.call);
    EXPECT_EQ(VARIANT_TRUE, remote.result);
    EXPECT_EQ(L"/nick \u04A2\u0437\u0406\u0406\u043E", remote.text) << escaped(remote.text);
}

} // namespace

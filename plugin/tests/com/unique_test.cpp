// The move-only owners: a value is released exactly once, whichever way it
// leaves its owner.
#include "win/unique.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts its own references; stands in for any COM interface.
struct counted final : IUnknown {
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Owners, ComPointerReleasesOnResetPutMoveAndScopeEnd) {
    counted a, b;
    {
        win::com_ptr<IUnknown> p(&a);
        win::com_ptr<IUnknown> q = p.copy();
        EXPECT_EQ(2, a.refs);
        q.reset(&b);
        EXPECT_EQ(1, a.refs);
        *p.put() = &b; // put releases what it held before handing out the slot
        b.AddRef();
        EXPECT_EQ(0, a.refs);
        win::com_ptr<IUnknown> moved(std::move(p));
        EXPECT_FALSE(p);
        EXPECT_EQ(&b, moved.get());
        moved = std::move(q);
        EXPECT_EQ(1, b.refs);
        EXPECT_EQ(&b, moved.get());
        IUnknown* raw = moved.detach();
        EXPECT_FALSE(moved);
        EXPECT_EQ(1, b.refs);
        moved.reset(raw);
    }
    EXPECT_EQ(0, b.refs);
}

TEST(Owners, HandlesAndStringsAreClosedOnce) {
    win::unique_bstr text(SysAllocString(L"one"));
    *text.put() = SysAllocString(L"two");
    EXPECT_EQ(std::wstring(L"two"), std::wstring(text.get()));
    win::unique_bstr other(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_TRUE(other);

    win::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    HANDLE raw = event.get();
    win::unique_handle taken(std::move(event));
    taken.reset();
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "handle still open";

    win::unique_hfile none; // INVALID_HANDLE_VALUE is its empty value, not null
    EXPECT_FALSE(none);
    EXPECT_EQ(INVALID_HANDLE_VALUE, none.get());

    win::unique_hkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()));
    EXPECT_TRUE(key);
    HKEY released = key.release();
    EXPECT_FALSE(key);
    RegCloseKey(released);
}

} // namespace

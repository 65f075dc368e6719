// Move-only owners for Windows handles, BSTRs and COM pointers: whatever is
// opened is owned from that moment, so it is closed on every path out.
// put() releases the old value before handing out the address to fill, so an
// owner can be reused as an out parameter without leaking.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace win {

// Traits gives the handle type, its empty value and how to close it.
template <typename Traits> class unique_any {
    using T = typename Traits::type;

  public:
    unique_any() noexcept = default;
    explicit unique_any(T value) noexcept : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
    T* put() noexcept {
        reset();
        return &value_;
    }
    // The value's own address, for an in/out parameter: the callee may free
    // what is there and put something else in its place.
    T* addressof() noexcept { return &value_; }
    T release() noexcept {
        T value = value_;
        value_ = Traits::invalid();
        return value;
    }
    void reset() noexcept { reset(Traits::invalid()); }
    void reset(T value) noexcept {
        T old = value_;
        value_ = value;
        if (old != Traits::invalid())
            Traits::close(old);
    }

  private:
    T value_ = Traits::invalid();
};

namespace detail {
// The close functions are DLL imports, whose addresses are no constants, so
// each owner gets its own small traits type instead of a function parameter.
#define GLYPHANE_NULL_TRAITS(name, T, close_fn)                                                    \
    struct name {                                                                                  \
        using type = T;                                                                            \
        static T invalid() noexcept { return nullptr; }                                            \
        static void close(T value) noexcept { close_fn(value); }                                   \
    }
GLYPHANE_NULL_TRAITS(hkey_traits, HKEY, RegCloseKey);
GLYPHANE_NULL_TRAITS(handle_traits, HANDLE, CloseHandle);
GLYPHANE_NULL_TRAITS(bstr_traits, BSTR, SysFreeString);
GLYPHANE_NULL_TRAITS(hmodule_traits, HMODULE, FreeLibrary);
#undef GLYPHANE_NULL_TRAITS
struct hfile_traits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) noexcept { CloseHandle(value); }
};
struct hfind_traits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) noexcept { FindClose(value); }
};
} // namespace detail

using unique_hkey = unique_any<detail::hkey_traits>;
using unique_handle = unique_any<detail::handle_traits>;
// CreateFile fails with INVALID_HANDLE_VALUE, not with null.
using unique_hfile = unique_any<detail::hfile_traits>;
// FindFirstFile's search, closed by FindClose.
using unique_hfind = unique_any<detail::hfind_traits>;
using unique_bstr = unique_any<detail::bstr_traits>;
using unique_hmodule = unique_any<detail::hmodule_traits>;

namespace detail {
template <typename T> struct heap_traits {
    using type = T*;
    static T* invalid() noexcept { return nullptr; }
    static void close(T* value) noexcept { HeapFree(GetProcessHeap(), 0, value); }
};
} // namespace detail

// Memory from HeapAlloc(GetProcessHeap(), ...): the DLL has no C++ runtime
// allocator.
template <typename T> using unique_heap = unique_any<detail::heap_traits<T>>;

namespace detail {
struct virtual_traits {
    using type = void*;
    static void* invalid() noexcept { return nullptr; }
    static void close(void* value) noexcept { VirtualFree(value, 0, MEM_RELEASE); }
};
} // namespace detail

// A region from VirtualAlloc, released whole.
using unique_virtual = unique_any<detail::virtual_traits>;

// A VARIANT that holds what it is given (a string, a reference) and clears
// it on every path out; put() clears it before it is filled again.
class unique_variant {
  public:
    unique_variant() noexcept { VariantInit(&v_); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { VariantClear(&v_); }

    VARIANT* get() noexcept { return &v_; }
    VARIANT* put() noexcept {
        VariantClear(&v_);
        return &v_;
    }

  private:
    VARIANT v_;
};

// Owns one reference of a COM interface. Never copied: a second owner takes
// its own reference explicitly with copy().
template <typename I> class com_ptr {
  public:
    com_ptr() noexcept = default;
    explicit com_ptr(I* attached) noexcept : p_(attached) {}
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    com_ptr(com_ptr&& other) noexcept : p_(other.detach()) {}
    com_ptr& operator=(com_ptr&& other) noexcept {
        if (this != &other)
            reset(other.detach());
        return *this;
    }
    ~com_ptr() { reset(); }

    I* get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    I** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    I* detach() noexcept {
        I* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(I* attached = nullptr) noexcept {
        I* old = p_;
        p_ = attached;
        if (old)
            old->Release();
    }
    com_ptr copy() const noexcept {
        if (p_)
            p_->AddRef();
        return com_ptr(p_);
    }

  private:
    I* p_ = nullptr;
};

} // namespace win

// Owners for the GDI objects that the driver's screen reads make: the screen's
// device context, memory contexts, bitmaps, brushes and fonts, and an object
// selected into a context, which goes back out before the object is deleted.
#pragma once

#include <windows.h>

#include "win/unique.h"

namespace drv {

// GetDC's context goes back with ReleaseDC, not DeleteDC.
class screen_dc {
  public:
    screen_dc() noexcept : dc_(GetDC(nullptr)) {}
    ~screen_dc() {
        if (dc_)
            ReleaseDC(nullptr, dc_);
    }
    screen_dc(const screen_dc&) = delete;
    screen_dc& operator=(const screen_dc&) = delete;
    HDC get() const noexcept { return dc_; }

  private:
    HDC dc_;
};

struct memory_dc_traits {
    using type = HDC;
    static HDC invalid() noexcept { return nullptr; }
    static void close(HDC dc) noexcept { DeleteDC(dc); }
};
using unique_memory_dc = win::unique_any<memory_dc_traits>;

template <typename T> struct gdi_object_traits {
    using type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T object) noexcept { DeleteObject(object); }
};
template <typename T> using unique_gdi_object = win::unique_any<gdi_object_traits<T>>;

// Declared after the object it selects, so that it is undone first.
class selection {
  public:
    selection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
    ~selection() { SelectObject(dc_, old_); }
    selection(const selection&) = delete;
    selection& operator=(const selection&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace drv

// Where each thread keeps its sConverted. One implementation per platform:
// ThreadText_std.cpp (native builds) and ThreadText_win.cpp (a TLS slot, so
// that the DLL needs no thread-local runtime support and can unload).
#pragma once

#include "ChrSet.h"

#include <cstdlib>

namespace ChrSet {

// The calling thread's buffer. With create, one is made on first use; null
// only when that allocation fails. Without create, null if there is none yet.
text_buffer* thread_text(bool create) noexcept;

// Frees a buffer, head and all, and leaves it empty.
inline void free_text(text_buffer& text) noexcept {
    if (text.data)
        std::free(text.data - text.head);
    text = {nullptr, 0, 0, 0};
}

// Frees the calling thread's buffer, if any. The DLL calls it when a thread
// detaches.
void release_thread_text() noexcept;

// Frees every thread's buffer and the per-thread slot itself; the DLL calls
// it when it is unloaded, on whichever thread that happens. Native builds free
// the calling thread's: each of their threads frees its own when it ends.
void thread_text_shutdown() noexcept;

} // namespace ChrSet

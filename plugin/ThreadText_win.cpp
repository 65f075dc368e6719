// Each thread's sConverted hangs off one TLS slot. A compiler thread-local
// would work too, but a non-trivial one pins the DLL in memory (its
// destructor registration keeps the module loaded until the process ends),
// and even a trivial one pulls in the emulated-TLS runtime.
#include "ThreadText.h"

#include <windows.h>

#include <cstdlib>

namespace ChrSet {
namespace {

// TLS_OUT_OF_INDEXES until the first thread asks for its text.
volatile LONG slot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

DWORD get_slot(bool create) noexcept {
    DWORD s = static_cast<DWORD>(slot);
    if (s != TLS_OUT_OF_INDEXES || !create)
        return s;
    DWORD fresh = TlsAlloc();
    if (fresh == TLS_OUT_OF_INDEXES)
        return fresh;
    LONG prior = InterlockedCompareExchange(&slot, static_cast<LONG>(fresh),
                                            static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (prior != static_cast<LONG>(TLS_OUT_OF_INDEXES)) {
        // Another thread won the race; use its slot.
        TlsFree(fresh);
        return static_cast<DWORD>(prior);
    }
    return fresh;
}

} // namespace

text_buffer* thread_text(bool create) noexcept {
    DWORD s = get_slot(create);
    if (s == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* text = static_cast<text_buffer*>(TlsGetValue(s));
    if (text || !create)
        return text;
    text = static_cast<text_buffer*>(std::calloc(1, sizeof(text_buffer)));
    if (text && !TlsSetValue(s, text)) {
        std::free(text);
        text = nullptr;
    }
    return text;
}

void release_thread_text() noexcept {
    DWORD s = get_slot(false);
    if (s == TLS_OUT_OF_INDEXES)
        return;
    auto* text = static_cast<text_buffer*>(TlsGetValue(s));
    if (!text)
        return;
    std::free(text->data);
    std::free(text);
    TlsSetValue(s, nullptr);
}

void thread_text_shutdown() noexcept {
    release_thread_text();
    DWORD s = static_cast<DWORD>(InterlockedExchange(&slot, static_cast<LONG>(TLS_OUT_OF_INDEXES)));
    if (s != TLS_OUT_OF_INDEXES)
        TlsFree(s);
}

} // namespace ChrSet

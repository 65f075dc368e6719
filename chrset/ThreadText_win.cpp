// Each thread's sConverted hangs off one TLS slot. A compiler thread-local
// would work too, but a non-trivial one pins the DLL in memory (its
// destructor registration keeps the module loaded until the process ends),
// and even a trivial one pulls in the emulated-TLS runtime.
//
// The DLL may be unloaded on any thread while others still hold a text, and
// a TLS slot cannot be walked from another thread; so every thread's text is
// also on one list, which the unload frees whole. An entry whose thread has
// ended is reused by the next new thread, so the list is only as long as the
// most threads that ever held a text at once, and no lock is needed.
#include "ThreadText.h"

#include <windows.h>

#include <cstdlib>

namespace ChrSet {
namespace {

struct thread_entry {
    text_buffer text; // first: the text's address is the entry's
    thread_entry* next;
    volatile LONG in_use;
};

// TLS_OUT_OF_INDEXES until the first thread asks for its text.
volatile LONG slot = static_cast<LONG>(TLS_OUT_OF_INDEXES);
thread_entry* volatile entries = nullptr;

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

thread_entry* claim_entry() noexcept {
    for (thread_entry* e = entries; e; e = e->next)
        if (InterlockedCompareExchange(&e->in_use, 1, 0) == 0)
            return e;
    auto* e = static_cast<thread_entry*>(std::calloc(1, sizeof(thread_entry)));
    if (!e)
        return nullptr;
    e->in_use = 1;
    thread_entry* head;
    do {
        head = entries;
        e->next = head;
    } while (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&entries), e,
                                               head) != head);
    return e;
}

} // namespace

text_buffer* thread_text(bool create) noexcept {
    DWORD s = get_slot(create);
    if (s == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* e = static_cast<thread_entry*>(TlsGetValue(s));
    if (e || !create)
        return e ? &e->text : nullptr;
    e = claim_entry();
    if (e && !TlsSetValue(s, e)) {
        InterlockedExchange(&e->in_use, 0);
        e = nullptr;
    }
    return e ? &e->text : nullptr;
}

void release_thread_text() noexcept {
    DWORD s = get_slot(false);
    if (s == TLS_OUT_OF_INDEXES)
        return;
    auto* e = static_cast<thread_entry*>(TlsGetValue(s));
    if (!e)
        return;
    free_text(e->text);
    TlsSetValue(s, nullptr);
    InterlockedExchange(&e->in_use, 0);
}

// Runs when the DLL is unloaded, under the loader lock: no other thread is in
// the DLL's code then, and TlsFree clears the slot in every thread.
void thread_text_shutdown() noexcept {
    thread_entry* e = entries;
    entries = nullptr;
    while (e) {
        thread_entry* next = e->next;
        free_text(e->text);
        std::free(e);
        e = next;
    }
    DWORD s = static_cast<DWORD>(InterlockedExchange(&slot, static_cast<LONG>(TLS_OUT_OF_INDEXES)));
    if (s != TLS_OUT_OF_INDEXES)
        TlsFree(s);
}

} // namespace ChrSet

// Native builds keep each thread's text in a thread_local owner, which frees
// it when the thread ends.
#include "ThreadText.h"

#include <cstdlib>

namespace ChrSet {
namespace {

struct thread_owner {
    text_buffer text = {nullptr, 0, 0, 0};
    bool in_use = false;

    ~thread_owner() { free_text(text); }
};

thread_local thread_owner owner;

} // namespace

text_buffer* thread_text(bool create) noexcept {
    if (!owner.in_use) {
        if (!create)
            return nullptr;
        owner.in_use = true;
    }
    return &owner.text;
}

void release_thread_text() noexcept {
    free_text(owner.text);
    owner.in_use = false;
}

void thread_text_shutdown() noexcept {
    release_thread_text();
}

} // namespace ChrSet

// sConverted: each conversion into the calling thread's buffer, which is kept
// from one conversion to the next within bounds.
#include "ChrSet.h"
#include "ThreadText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ChrSet {
namespace {

const text_buffer no_text = {nullptr, 0, 0, 0};

void make_empty(text_buffer& text) noexcept {
    text.length = 0;
    if (text.data)
        text.data[0] = 0;
}

// The buffer's block, head and all, and its size in units.
char16_t* block_of(const text_buffer& text) noexcept {
    return text.data ? text.data - text.head : nullptr;
}
std::size_t block_units(const text_buffer& text) noexcept {
    return text.data ? text.head + text.capacity : 0;
}

// A thread keeps its buffer from one conversion to the next, which spares an
// allocation per command; but a host's UI thread lives as long as the host.
// After a conversion the buffer is at most the larger of this and twice the
// result, so that one large text does not stay with the thread for good.
constexpr std::size_t small_buffer_units = 64 * 1024 / sizeof(char16_t);

// Out of line: a nickname's conversion only ever asks whether it must.
__attribute__((noinline)) void shrink(text_buffer& text, std::size_t used) noexcept {
    // A fresh block rather than a shrinking realloc, which may keep the pages.
    std::size_t kept = text.head + used;
    std::size_t units = kept > small_buffer_units ? kept : small_buffer_units;
    auto* smaller = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!smaller)
        return; // the larger buffer still holds the result
    std::memcpy(smaller, block_of(text), kept * sizeof(char16_t));
    std::free(block_of(text));
    text.data = smaller + text.head;
    text.capacity = units - text.head;
}

inline void give_back(text_buffer& text) noexcept {
    std::size_t used = text.length + 1;
    std::size_t bound = used > small_buffer_units / 2 ? 2 * used : small_buffer_units;
    if (block_units(text) > bound)
        shrink(text, used);
}

// Makes room for the head, max_length units and the terminator. The source
// may lie in the buffer itself (a caller converting sConverted again), so a
// buffer that holds it is replaced, not resized, and freed only after the
// conversion.
template <std::size_t (*convert)(const char16_t*, std::size_t, char16_t*) noexcept>
const text_buffer* convert_into_thread_text(const char16_t* source, std::size_t n,
                                            std::size_t max_length, const char16_t* head,
                                            std::size_t head_length) noexcept {
    text_buffer* text = thread_text(true);
    if (!text)
        return nullptr;
    if (!source)
        n = 0;
    if (!head)
        head_length = 0;
    if (head_length > 0xFFFF || max_length >= SIZE_MAX / sizeof(char16_t) - 1 - head_length) {
        make_empty(*text);
        return nullptr;
    }
    std::size_t needed = head_length + max_length + 1;
    char16_t* block = block_of(*text);
    std::size_t units = block_units(*text);
    auto overlaps_buffer = [&] {
        if (!block || !n)
            return false;
        auto from = reinterpret_cast<std::uintptr_t>(source);
        auto start = reinterpret_cast<std::uintptr_t>(block);
        return from < start ? (start - from) / sizeof(char16_t) < n
                            : (from - start) / sizeof(char16_t) < units;
    };
    char16_t* stale = nullptr;
    if (overlaps_buffer()) {
        std::size_t size = needed > units ? needed : units;
        auto* fresh = static_cast<char16_t*>(std::malloc(size * sizeof(char16_t)));
        if (!fresh) {
            make_empty(*text);
            return nullptr;
        }
        stale = block;
        block = fresh;
        units = size;
    } else if (needed > units) {
        auto* grown = static_cast<char16_t*>(std::realloc(block, needed * sizeof(char16_t)));
        if (!grown) {
            make_empty(*text);
            return nullptr;
        }
        block = grown;
        units = needed;
    }
    text->head = head_length;
    text->data = block + head_length;
    text->capacity = units - head_length;
    // A head is a few units: a call to memcpy would cost more than the copy.
    for (std::size_t i = 0; i < head_length; ++i)
        block[i] = head[i];
    text->length = convert(source, n, text->data);
    text->data[text->length] = 0;
    if (stale) // a call less for every other conversion
        std::free(stale);
    give_back(*text);
    return text;
}

} // namespace

const text_buffer& sConverted() noexcept {
    const text_buffer* text = thread_text(false);
    return text ? *text : no_text;
}

const text_buffer* ConvertForwards(const char16_t* sSource, std::size_t n, const char16_t* head,
                                   std::size_t head_length) noexcept {
    return convert_into_thread_text<forwards>(sSource, n, max_forwards_length(n), head,
                                              head_length);
}

const text_buffer* ConvertBackwards(const char16_t* sSource, std::size_t n, const char16_t* head,
                                    std::size_t head_length) noexcept {
    std::size_t max_length = n > SIZE_MAX / 2 ? SIZE_MAX : max_backwards_length(n);
    return convert_into_thread_text<backwards>(sSource, n, max_length, head, head_length);
}

bool ConvertForwards(const char16_t* sSource, std::size_t n) noexcept {
    return ConvertForwards(sSource, n, nullptr, 0) != nullptr;
}

bool ConvertBackwards(const char16_t* sSource, std::size_t n) noexcept {
    return ConvertBackwards(sSource, n, nullptr, 0) != nullptr;
}

} // namespace ChrSet
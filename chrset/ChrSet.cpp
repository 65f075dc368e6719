// sConverted: each conversion into the calling thread's buffer, which is kept
// from one conversion to the next within bounds.
#include "ChrSet.h"
#include "ThreadText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ChrSet {
namespace {

const text_buffer no_text = {nullptr, 0, 0};

void make_empty(text_buffer& text) noexcept {
    text.length = 0;
    if (text.data)
        text.data[0] = 0;
}

// A thread keeps its buffer from one conversion to the next, which spares an
// allocation per command; but a host's UI thread lives as long as the host.
// After a conversion the buffer is at most the larger of this and twice the
// result, so that one large text does not stay with the thread for good.
constexpr std::size_t small_buffer_units = 64 * 1024 / sizeof(char16_t);

void give_back(text_buffer& text) noexcept {
    std::size_t used = text.length + 1;
    std::size_t bound = used > small_buffer_units / 2 ? 2 * used : small_buffer_units;
    if (text.capacity <= bound)
        return;
    // A fresh block rather than a shrinking realloc, which may keep the pages.
    std::size_t units = used > small_buffer_units ? used : small_buffer_units;
    auto* smaller = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!smaller)
        return; // the larger buffer still holds the result
    std::memcpy(smaller, text.data, used * sizeof(char16_t));
    std::free(text.data);
    text.data = smaller;
    text.capacity = units;
}

// Makes room for max_length units and the terminator. The source may lie in
// the buffer itself (a caller converting sConverted again), so a buffer that
// holds it is replaced, not resized, and freed only after the conversion.
template <std::size_t (*convert)(const char16_t*, std::size_t, char16_t*) noexcept>
bool convert_into_thread_text(const char16_t* source, std::size_t n,
                              std::size_t max_length) noexcept {
    text_buffer* text = thread_text(true);
    if (!text)
        return false;
    if (!source)
        n = 0;
    if (max_length >= SIZE_MAX / sizeof(char16_t)) {
        make_empty(*text);
        return false;
    }
    std::size_t needed = max_length + 1;
    auto overlaps_buffer = [&] {
        if (!text->data || !n)
            return false;
        auto from = reinterpret_cast<std::uintptr_t>(source);
        auto data = reinterpret_cast<std::uintptr_t>(text->data);
        return from < data ? (data - from) / sizeof(char16_t) < n
                           : (from - data) / sizeof(char16_t) < text->capacity;
    };
    char16_t* stale = nullptr;
    if (overlaps_buffer()) {
        auto* fresh = static_cast<char16_t*>(
            std::malloc((needed > text->capacity ? needed : text->capacity) * sizeof(char16_t)));
        if (!fresh) {
            make_empty(*text);
            return false;
        }
        stale = text->data;
        text->data = fresh;
        if (needed > text->capacity)
            text->capacity = needed;
    } else if (needed > text->capacity) {
        auto* grown = static_cast<char16_t*>(std::realloc(text->data, needed * sizeof(char16_t)));
        if (!grown) {
            make_empty(*text);
            return false;
        }
        text->data = grown;
        text->capacity = needed;
    }
    text->length = convert(source, n, text->data);
    text->data[text->length] = 0;
    std::free(stale);
    give_back(*text);
    return true;
}

} // namespace

const text_buffer& sConverted() noexcept {
    const text_buffer* text = thread_text(false);
    return text ? *text : no_text;
}

bool ConvertForwards(const char16_t* sSource, std::size_t n) noexcept {
    return convert_into_thread_text<forwards>(sSource, n, max_forwards_length(n));
}

bool ConvertBackwards(const char16_t* sSource, std::size_t n) noexcept {
    if (n > SIZE_MAX / 2)
        return convert_into_thread_text<backwards>(sSource, n, SIZE_MAX);
    return convert_into_thread_text<backwards>(sSource, n, max_backwards_length(n));
}

} // namespace ChrSet
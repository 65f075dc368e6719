// ChrSet: turns plain Latin letters into look-alike Cyrillic, Greek and
// extended-Latin characters and back. Portable: no Windows header here, so it
// builds natively for tests and tools and into the plug-in DLL alike.
#pragma once

#include <cstddef>

namespace ChrSet {

// The converted text of the calling thread. data is null while nothing has
// been converted on the thread; data[length] is always 0 otherwise, so that
// the text can also be used as a terminated string. After a conversion the
// buffer holds at most the larger of 64 KiB and twice the text: a large text
// is given back by the next, smaller one.
//
// The buffer may begin before data: head units, which the last conversion
// was asked to put in front of its result (ConvertForwards with a head), so
// that the head and the text can be copied out as one piece. capacity counts
// from data.
struct text_buffer {
    char16_t* data;
    std::size_t length;
    std::size_t capacity;
    std::size_t head;
};

// One pass over src[0, n): writes the converted text to out and returns its
// length. Allocates nothing. Forwards never grows the text; backwards at most
// doubles it (each of two characters becomes a letter pair).
std::size_t forwards(const char16_t* src, std::size_t n, char16_t* out) noexcept;
std::size_t backwards(const char16_t* src, std::size_t n, char16_t* out) noexcept;
constexpr std::size_t max_forwards_length(std::size_t n) noexcept {
    return n;
}
constexpr std::size_t max_backwards_length(std::size_t n) noexcept {
    return 2 * n;
}

// How much of s[0, n) converts forwards the same whatever text follows it,
// for an s that starts where nothing before it reaches in: where a text may
// be cut to be converted piece by piece. At most two units are left over.
std::size_t settled_forwards(const char16_t* s, std::size_t n) noexcept;

// The calling thread's sConverted: empty until its first conversion, then the
// last result, until the next conversion on the same thread.
const text_buffer& sConverted() noexcept;

// Set the calling thread's sConverted to sSource[0, n) converted. Return false
// when memory for the result cannot be had; sConverted is then empty.
bool ConvertForwards(const char16_t* sSource, std::size_t n) noexcept;
bool ConvertBackwards(const char16_t* sSource, std::size_t n) noexcept;

// The same, with head[0, head_length) put right in front of the result:
// sConverted().data - head_length then holds the head followed by the text.
// head may not lie in the thread's buffer. Returns sConverted, which spares
// a caller that reads it at once a second look-up of the thread's buffer;
// null where the others return false.
const text_buffer* ConvertForwards(const char16_t* sSource, std::size_t n, const char16_t* head,
                                   std::size_t head_length) noexcept;
const text_buffer* ConvertBackwards(const char16_t* sSource, std::size_t n, const char16_t* head,
                                    std::size_t head_length) noexcept;

} // namespace ChrSet

// UTF-8 to UTF-16 and back over caller-owned buffers, with fast paths for
// runs of ASCII. Portable: the converter's streams and its tests use it on
// every platform.
#pragma once

#include <cstddef>

namespace glyconv {

struct decoded {
    std::size_t read;    // bytes taken from the input
    std::size_t written; // units written
    bool bad;            // read is then the offset of an ill-formed sequence
};

// Decodes the well-formed sequences at the start of s[0, n) into out, which
// has room for n units. Stops at the first ill-formed sequence (overlong
// forms, surrogates and values above U+10FFFF included). A sequence cut
// short by the end of s is left unread when more input may follow, and is
// ill-formed when it cannot (last).
decoded decode_utf8(const char* s, std::size_t n, char16_t* out, bool last) noexcept;

// Room that encode_utf8 needs for n units.
constexpr std::size_t max_utf8_length(std::size_t n) noexcept {
    return 3 * n;
}

// Encodes s[0, n) into out and returns the number of bytes written. A
// surrogate without its partner, which well-formed input never has, becomes
// U+FFFD.
std::size_t encode_utf8(const char16_t* s, std::size_t n, char* out) noexcept;

} // namespace glyconv

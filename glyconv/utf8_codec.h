// What every path of the UTF-8 codec shares: a code point or a unit at a
// time, the careful way, and the loops that take blocks where a path's block
// function accepts them and fall back on one at a time elsewhere. Inline, so
// that each path's loop is compiled with its block function, for its
// instructions.
#pragma once

#include "utf8.h"

#include <cstddef>

namespace glyconv {

// One code point at s[i] the careful way, or the end of decoding: a fault
// (bad) or a form cut short by the end of s.
struct step {
    bool stop, bad;
};

inline step decode_one(const unsigned char* s, std::size_t n, std::size_t& i, char16_t*& o,
                       bool last) noexcept {
    unsigned char b = s[i];
    if (b < 0x80) {
        *o++ = b;
        ++i;
        return {false, false};
    }
    std::size_t length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return {true, true};
    }
    std::size_t have = n - i < length ? n - i : length;
    for (std::size_t k = 1; k < have; ++k) {
        unsigned char c = s[i + k];
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
            return {true, true};
        cp = (cp << 6) | (c & 0x3F);
    }
    if (have < length)
        return {true, last};
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *o++ = static_cast<char16_t>(cp);
    }
    i += length;
    return {false, false};
}

// One unit of s[i] the careful way: four bytes for a pair.
inline void encode_one(const char16_t* s, std::size_t n, std::size_t& i,
                       unsigned char*& o) noexcept {
    char32_t cp = s[i++];
    if (cp < 0x80) {
        *o++ = static_cast<unsigned char>(cp);
        return;
    }
    if (cp < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        if (cp <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i] - 0xDC00);
            ++i;
            *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            return;
        }
        cp = 0xFFFD;
    }
    *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
}

// The loops around the blocks, one for each kind of block. Always inlined,
// so that the blocks are inlined too, into a caller built for their
// instructions.
template <std::size_t size, bool (*block)(const unsigned char*, std::size_t&, char16_t*&) noexcept>
__attribute__((always_inline)) inline decoded decode_blocks(const unsigned char* s, std::size_t n,
                                                            char16_t* out, bool last) noexcept {
    std::size_t i = 0;
    char16_t* o = out;
    while (i < n) {
        if (n - i > size && block(s, i, o))
            continue;
        // Through copies, so that i and o can stay in registers.
        std::size_t at = i;
        char16_t* to = o;
        step r = decode_one(s, n, at, to, last);
        i = at;
        o = to;
        if (r.stop)
            return {i, static_cast<std::size_t>(o - out), r.bad};
    }
    return {i, static_cast<std::size_t>(o - out), false};
}

template <std::size_t size, bool (*block)(const char16_t*, std::size_t&, unsigned char*&) noexcept>
__attribute__((always_inline)) inline std::size_t encode_blocks(const char16_t* s, std::size_t n,
                                                                unsigned char* o) noexcept {
    unsigned char* start = o;
    std::size_t i = 0;
    while (i < n)
        if (n - i < size || !block(s, i, o))
            encode_one(s, n, i, o);
    return static_cast<std::size_t>(o - start);
}

} // namespace glyconv

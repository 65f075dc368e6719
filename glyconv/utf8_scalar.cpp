// The plain path: blocks of one- and two-byte forms through a loop without
// branches, in SSE2 registers where the build may assume them.
#include "utf8_codec.h"
#include "utf8_paths.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyconv {
namespace {

inline std::uint64_t load64(const void* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Each byte of w with bits `bits` all set, as its top bit.
inline std::uint64_t bytes_with(std::uint64_t w, std::uint64_t bits) noexcept {
    std::uint64_t hit = ~((w & bits) ^ bits); // 0xFF in bytes that have them all
    return hit & ((hit & 0x7F7F7F7F7F7F7F7Full) + 0x0101010101010101ull) & 0x8080808080808080ull;
}

// Sixteen bytes at s[i] that are one- or two-byte forms only, decoded without
// branches to o. False, with nothing consumed, when the block holds any
// other byte or any fault; s[i + 16] must be readable, for a form that
// starts at s[i + 15].
inline bool short_forms(const unsigned char* s, std::size_t& i, char16_t*& o) noexcept {
    std::uint64_t a = load64(s + i), b = load64(s + i + 8);
    if (!((a | b) & 0x8080808080808080ull)) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
#else
        for (int k = 0; k < 16; ++k)
            o[k] = s[i + k];
#endif
        i += 16;
        o += 16;
        return true;
    }
    if (bytes_with(a, 0xE0E0E0E0E0E0E0E0ull) | bytes_with(b, 0xE0E0E0E0E0E0E0E0ull))
        return false;
    std::size_t at = i, end = i + 16;
    char16_t* start = o;
    unsigned fault = 0;
    while (at < end) {
        unsigned b0 = s[at], b1 = s[at + 1];
        unsigned two = b0 >> 6 == 3;
        fault |= (b0 >> 6 == 2) | (two & ((b1 >> 6) != 2)) | (b0 - 0xC0 < 2);
        *o++ = static_cast<char16_t>(two ? (b0 & 0x1F) << 6 | (b1 & 0x3F) : b0);
        at += 1 + two;
    }
    if (fault) {
        o = start;
        return false;
    }
    i = at;
    return true;
}

// Eight units below U+0800 at s[i], one or two bytes each, without branches.
// Every unit stores two bytes, and the next overwrites the second where it
// needs one; the room for three bytes a unit leaves space for that.
inline bool short_units(const char16_t* s, std::size_t& i, unsigned char*& o) noexcept {
    std::uint64_t a = load64(s + i), b = load64(s + i + 4);
    if (!((a | b) & 0xFF80FF80FF80FF80ull)) {
#if defined(__SSE2__)
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
#else
        for (int k = 0; k < 8; ++k)
            o[k] = static_cast<unsigned char>(s[i + k]);
#endif
        i += 8;
        o += 8;
        return true;
    }
    if ((a | b) & 0xF800F800F800F800ull)
        return false;
    for (std::size_t end = i + 8; i < end; ++i) {
        unsigned u = s[i];
        unsigned two = u >= 0x80;
        unsigned pair = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
        unsigned both = two ? pair : u;
        o[0] = static_cast<unsigned char>(both);
        o[1] = static_cast<unsigned char>(both >> 8);
        o += 1 + two;
    }
    return true;
}

} // namespace

decoded decode_plain(const unsigned char* s, std::size_t n, char16_t* out, bool last) noexcept {
    return decode_blocks<16, short_forms>(s, n, out, last);
}

std::size_t encode_plain(const char16_t* s, std::size_t n, unsigned char* o) noexcept {
    return encode_blocks<8, short_units>(s, n, o);
}

} // namespace glyconv

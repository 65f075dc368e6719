// The text met here is mostly ASCII and two-byte forms (Cyrillic, Greek and
// Latin look-alikes), often mixed word by word, where a branch per code
// point guesses wrong all the time. So both directions take blocks that
// hold only those forms: in vector registers where the processor has AVX2
// (checked once), elsewhere through a loop without branches. The rest, and any block with a fault
// in it, goes one code point at a time, which finds the fault's place.
#include "utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GLYCONV_AVX2 1

// With AVX2 (x86-64 processors since 2013) the blocks of short forms are
// twice as long and done in vector registers, one byte shuffle packing each
// eight units.
struct shuffles {
    // Eight units minus those marked in a mask: the bytes that pack the
    // others to the front, and how many remain.
    alignas(16) std::uint8_t pack[256][16];
    std::uint8_t kept[256];
    // Eight units, those marked taking two bytes: the bytes that keep one
    // or two of each.
    alignas(16) std::uint8_t spread[256][16];
    std::uint8_t spread_length[256];
};

constexpr shuffles make_shuffles() {
    shuffles t{};
    for (int mask = 0; mask < 256; ++mask) {
        int to = 0, bytes = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (!(mask >> lane & 1)) {
                t.pack[mask][to++] = static_cast<std::uint8_t>(2 * lane);
                t.pack[mask][to++] = static_cast<std::uint8_t>(2 * lane + 1);
            }
            t.spread[mask][bytes++] = static_cast<std::uint8_t>(2 * lane);
            if (mask >> lane & 1)
                t.spread[mask][bytes++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        t.kept[mask] = static_cast<std::uint8_t>(to / 2);
        t.spread_length[mask] = static_cast<std::uint8_t>(bytes);
        while (to < 16)
            t.pack[mask][to++] = 0x80;
        while (bytes < 16)
            t.spread[mask][bytes++] = 0x80;
    }
    return t;
}

constexpr shuffles shuffle = make_shuffles();

bool has_avx2() noexcept {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

__attribute__((target("avx2"))) inline void put_packed(char16_t*& o, __m128i units,
                                                       std::uint32_t drop) {
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.pack[drop]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(units, order));
    o += shuffle.kept[drop];
}

// The bytes of v from b up, as signed bytes, in a mask.
__attribute__((target("avx2"))) inline std::uint32_t at_least(__m256i v, int b) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(b - 1)))));
}

// Sixteen bytes b and the sixteen behind each, c, as units: a lead byte
// with its continuation, any other byte as it is.
__attribute__((target("avx2"))) inline __m256i two_byte_units(__m128i b8, __m128i c8) {
    __m256i b = _mm256_cvtepu8_epi16(b8), c = _mm256_cvtepu8_epi16(c8);
    __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b, _mm256_set1_epi16(0x1F)), 6),
                        _mm256_and_si256(c, _mm256_set1_epi16(0x3F)));
    return _mm256_blendv_epi8(b, two, _mm256_cmpgt_epi16(b, _mm256_set1_epi16(0xBF)));
}

__attribute__((target("avx2"))) inline void put_spread(unsigned char*& o, __m128i units,
                                                       std::uint32_t marks) {
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.spread[marks]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(units, order));
    o += shuffle.spread_length[marks];
}

// As short_forms, for thirty-two bytes at s[i], with s[i + 32] readable.
__attribute__((target("avx2"))) inline bool short_forms_avx2(const unsigned char* s, std::size_t& i,
                                                             char16_t*& o) noexcept {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
    auto wide = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    if (!wide) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepu8_epi16(low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16), _mm256_cvtepu8_epi16(high));
        i += 32;
        o += 32;
        return true;
    }
    // Signed bytes: 0x80 is -128, 0xC0 -64, 0xC2 -62, 0xE0 -32.
    std::uint32_t from_c0 = at_least(v, -64) & wide, from_c2 = at_least(v, -62) & wide,
                  from_e0 = at_least(v, -32) & wide;
    std::uint32_t lead = from_c2 & ~from_e0;
    std::uint32_t continuation = wide & ~from_c0;
    std::uint32_t next_is_continuation = (s[i + 32] & 0xC0) == 0x80;
    // Every continuation right behind a lead, and every lead with one.
    if (from_e0 | (from_c0 & ~from_c2) || continuation != lead << 1 ||
        (lead >> 31 & ~next_is_continuation))
        return false;
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
    __m256i first = two_byte_units(low, _mm256_castsi256_si128(next));
    __m256i second = two_byte_units(high, _mm256_extracti128_si256(next, 1));
    put_packed(o, _mm256_castsi256_si128(first), continuation & 0xFF);
    put_packed(o, _mm256_extracti128_si256(first, 1), continuation >> 8 & 0xFF);
    put_packed(o, _mm256_castsi256_si128(second), continuation >> 16 & 0xFF);
    put_packed(o, _mm256_extracti128_si256(second, 1), continuation >> 24);
    i += 32 + (lead >> 31);
    return true;
}

// As short_units, for sixteen units.
__attribute__((target("avx2"))) inline bool short_units_avx2(const char16_t* s, std::size_t& i,
                                                             unsigned char*& o) noexcept {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (!_mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))))
        return false;
    if (_mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
        __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
        i += 16;
        o += 16;
        return true;
    }
    __m256i is_two = _mm256_cmpgt_epi16(v, _mm256_set1_epi16(0x7F));
    // Within each half: its eight units' marks, twice.
    auto two = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(is_two, is_two)));
    __m256i lead = _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0));
    __m256i continuation =
        _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
    __m256i pair = _mm256_or_si256(lead, _mm256_slli_epi16(continuation, 8));
    __m256i units = _mm256_blendv_epi8(v, pair, is_two);
    put_spread(o, _mm256_castsi256_si128(units), two & 0xFF);
    put_spread(o, _mm256_extracti128_si256(units, 1), two >> 16 & 0xFF);
    i += 16;
    return true;
}

#endif

#ifdef GLYCONV_AVX2
__attribute__((target("avx2"))) decoded decode_avx2(const unsigned char* s, std::size_t n,
                                                    char16_t* out, bool last) noexcept {
    std::size_t i = 0;
    char16_t* o = out;
    while (i < n) {
        if (n - i > 32 && short_forms_avx2(s, i, o))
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

__attribute__((target("avx2"))) std::size_t encode_avx2(const char16_t* s, std::size_t n,
                                                        unsigned char* o) noexcept {
    unsigned char* start = o;
    std::size_t i = 0;
    while (i < n)
        if (n - i < 16 || !short_units_avx2(s, i, o))
            encode_one(s, n, i, o);
    return static_cast<std::size_t>(o - start);
}
#endif

} // namespace

decoded decode_utf8(const char* in, std::size_t n, char16_t* out, bool last) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
#ifdef GLYCONV_AVX2
    if (has_avx2())
        return decode_avx2(s, n, out, last);
#endif
    std::size_t i = 0;
    char16_t* o = out;
    while (i < n) {
        if (n - i > 16 && short_forms(s, i, o))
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

std::size_t encode_utf8(const char16_t* s, std::size_t n, char* out) noexcept {
    auto* o = reinterpret_cast<unsigned char*>(out);
#ifdef GLYCONV_AVX2
    if (has_avx2())
        return encode_avx2(s, n, o);
#endif
    std::size_t i = 0;
    while (i < n)
        if (n - i < 8 || !short_units(s, i, o))
            encode_one(s, n, i, o);
    return static_cast<std::size_t>(reinterpret_cast<char*>(o) - out);
}

} // namespace glyconv

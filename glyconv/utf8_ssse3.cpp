// The SSSE3 path (Intel processors since 2006, AMD's since 2011, and what
// Windows XP gets at best): the AVX2 path's method on blocks of sixteen bytes
// and eight units, in XMM registers. SSSE3's byte shuffle is what packing and
// spreading the units needs; SSE2 alone has none. Each function asks for
// SSSE3 itself; nothing here runs unless the processor has it.
#include "utf8_codec.h"
#include "utf8_paths.h"

#if defined(GLYCONV_VECTORS)

#include "utf8_vectors.h"

#include <cstdint>

#include <tmmintrin.h>

namespace glyconv {
namespace {

// Always inlined into the blocks, which are built for the same instructions:
// no helper is left as a function of its own, outside the names that
// tools/check-i686.sh allows.
#define GLYCONV_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

// The bytes of v from b up, as signed bytes, in a mask.
GLYCONV_SSSE3 std::uint32_t at_least(__m128i v, int b) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(b - 1)))));
}

// Eight bytes b and the eight behind each, c, already widened to units: a
// lead byte with its continuation, any other byte as it is. SSSE3 has no
// blend, so the choice is made with masks.
GLYCONV_SSSE3 __m128i two_byte_units(__m128i b, __m128i c) {
    __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, _mm_set1_epi16(0x1F)), 6),
                               _mm_and_si128(c, _mm_set1_epi16(0x3F)));
    __m128i is_lead = _mm_cmpgt_epi16(b, _mm_set1_epi16(0xBF));
    return _mm_or_si128(_mm_and_si128(is_lead, two), _mm_andnot_si128(is_lead, b));
}

// Whether every unit of v has none of the bits in `bits`.
GLYCONV_SSSE3 bool none_with(__m128i v, short bits) {
    __m128i hit = _mm_and_si128(v, _mm_set1_epi16(bits));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(hit, _mm_setzero_si128())) == 0xFFFF;
}

// As short_forms, for sixteen bytes at s[i], with s[i + 16] readable.
__attribute__((target("ssse3"))) inline bool
short_forms_ssse3(const unsigned char* s, std::size_t& i, char16_t*& o) noexcept {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    auto wide = static_cast<std::uint32_t>(_mm_movemask_epi8(v));
    if (!wide) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
        i += 16;
        o += 16;
        return true;
    }
    // Signed bytes: 0x80 is -128, 0xC0 -64, 0xC2 -62, 0xE0 -32.
    std::uint32_t from_c0 = at_least(v, -64) & wide, from_c2 = at_least(v, -62) & wide,
                  from_e0 = at_least(v, -32) & wide;
    std::uint32_t lead = from_c2 & ~from_e0;
    std::uint32_t continuation = wide & ~from_c0;
    std::uint32_t next_is_continuation = (s[i + 16] & 0xC0) == 0x80;
    // Every continuation right behind a lead, and every lead with one.
    if (from_e0 | (from_c0 & ~from_c2) || continuation != (lead << 1 & 0xFFFF) ||
        (lead >> 15 & ~next_is_continuation))
        return false;
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    __m128i first = two_byte_units(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(next, zero));
    __m128i second = two_byte_units(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(next, zero));
    put_packed(o, first, continuation & 0xFF);
    put_packed(o, second, continuation >> 8);
    i += 16 + (lead >> 15);
    return true;
}

// As short_units, for eight units.
__attribute__((target("ssse3"))) inline bool short_units_ssse3(const char16_t* s, std::size_t& i,
                                                               unsigned char*& o) noexcept {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (!none_with(v, static_cast<short>(0xF800)))
        return false;
    if (none_with(v, static_cast<short>(0xFF80))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
        i += 8;
        o += 8;
        return true;
    }
    __m128i is_two = _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F));
    auto two = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(is_two, is_two)));
    __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    __m128i continuation =
        _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    __m128i pair = _mm_or_si128(lead, _mm_slli_epi16(continuation, 8));
    __m128i units = _mm_or_si128(_mm_and_si128(is_two, pair), _mm_andnot_si128(is_two, v));
    put_spread(o, units, two & 0xFF);
    i += 8;
    return true;
}

} // namespace

// The 32-bit Windows ABI promises only 4-byte stack alignment, and a spilled
// vector register needs 16: the entry points realign the stack.
#define GLYCONV_SSSE3_ENTRY __attribute__((target("ssse3"), force_align_arg_pointer))

GLYCONV_SSSE3_ENTRY decoded decode_ssse3(const unsigned char* s, std::size_t n, char16_t* out,
                                         bool last) noexcept {
    return decode_blocks<16, short_forms_ssse3>(s, n, out, last);
}

GLYCONV_SSSE3_ENTRY std::size_t encode_ssse3(const char16_t* s, std::size_t n,
                                             unsigned char* o) noexcept {
    return encode_blocks<8, short_units_ssse3>(s, n, o);
}

} // namespace glyconv

#endif

// The AVX2 path (x86 processors since 2013): the blocks of short forms
// are twice as long and done in vector registers, one byte shuffle packing
// each eight units. Each function asks for AVX2 itself; nothing here runs
// unless the processor and the system have it. The shuffle that packs units
// is the conversion's own table, built when its check found the vector paths.
#include "utf8_codec.h"
#include "utf8_paths.h"

#if defined(GLYCONV_VECTORS)

#include "utf8_vectors.h"

#include <cstdint>

#include <immintrin.h>

namespace glyconv {
namespace {

// Always inlined into the blocks, which are built for the same instructions:
// no helper is left as a function of its own, outside the names that
// tools/check-i686.sh allows.
#define GLYCONV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The bytes of v from b up, as signed bytes, in a mask.
GLYCONV_AVX2 std::uint32_t at_least(__m256i v, int b) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(b - 1)))));
}

// Sixteen bytes b and the sixteen behind each, c, as units: a lead byte
// with its continuation, any other byte as it is.
GLYCONV_AVX2 __m256i two_byte_units(__m128i b8, __m128i c8) {
    __m256i b = _mm256_cvtepu8_epi16(b8), c = _mm256_cvtepu8_epi16(c8);
    __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b, _mm256_set1_epi16(0x1F)), 6),
                        _mm256_and_si256(c, _mm256_set1_epi16(0x3F)));
    return _mm256_blendv_epi8(b, two, _mm256_cmpgt_epi16(b, _mm256_set1_epi16(0xBF)));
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

} // namespace

// The 32-bit Windows ABI promises only 4-byte stack alignment, and a spilled
// vector register needs more: the entry points realign the stack.
#define GLYCONV_AVX2_ENTRY __attribute__((target("avx2"), force_align_arg_pointer))

GLYCONV_AVX2_ENTRY decoded decode_avx2(const unsigned char* s, std::size_t n, char16_t* out,
                                       bool last) noexcept {
    return decode_blocks<32, short_forms_avx2>(s, n, out, last);
}

GLYCONV_AVX2_ENTRY std::size_t encode_avx2(const char16_t* s, std::size_t n,
                                           unsigned char* o) noexcept {
    return encode_blocks<16, short_units_avx2>(s, n, o);
}

} // namespace glyconv

#endif

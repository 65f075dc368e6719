// The SSSE3 kernel: forwards_avx2's method sixteen units at a time, for
// processors and systems without AVX2, Windows XP among them. SSSE3's byte
// shuffle is what the lookups need; SSE2 alone has none. Backwards gains
// nothing from it over the plain pass in 32-bit code, so has no kernel here.
// The function asks for SSSE3 itself, so that the rest of the core stays
// plain i686.
#include "paths.h"

#if defined(CHRSET_VECTORS)

#include "tables.h"
#include "vector_tables.h"

#include <tmmintrin.h>

namespace ChrSet {
namespace {

#define CHRSET_SSSE3 __attribute__((target("ssse3")))

// One byte lane per bit of a 16-bit mask: 0xFF where the bit is set.
CHRSET_SSSE3 inline __m128i bytes_of(std::uint32_t mask) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)), spread);
    return _mm_cmpeq_epi8(_mm_and_si128(v, bits), bits);
}

CHRSET_SSSE3 inline __m128i table_row(const std::uint8_t* row) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

// Which bytes are the letter of row, compared in memory as forwards_avx2
// does.
CHRSET_SSSE3 inline std::uint32_t mask_of(__m128i bytes, const std::uint8_t (&row)[32]) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, table_row(row))));
}

// Packs eight units minus those in drop to out + o.
CHRSET_SSSE3 inline void put_kept(char16_t* out, std::size_t& o, __m128i units,
                                  std::uint32_t drop) {
    drop &= 0xFF;
    __m128i order = table_row(forward_vectors.pack[drop]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(units, order));
    o += forward_vectors.kept[drop];
}

// The pair rules on the masks of a block of width units, as forwards_avx2
// explains them: the units that close a pair. prev is the entry of the unit
// before the block, next_en whether the unit after it is an en.
CHRSET_SSSE3 inline std::uint32_t closers_of(std::uint32_t t, std::uint32_t big_t, std::uint32_t h,
                                             std::uint32_t prev, std::uint32_t next_en,
                                             unsigned width) {
    std::uint32_t prev_te = static_cast<char16_t>(prev) == te;
    std::uint32_t prev_big_te = static_cast<char16_t>(prev) == big_te;
    std::uint32_t en_closers = h & (((t | big_t) << 1) | prev_te | prev_big_te);
    std::uint32_t free_t = t & ~((h >> 1) | (next_en << (width - 1)));
    const std::uint32_t even = 0x55555555u;
    std::uint32_t starts = free_t & ~((free_t << 1) | prev_te);
    std::uint32_t from_odd = free_t & (free_t + (starts & even));
    return en_closers | ((free_t & ~even) ^ from_odd);
}

// The entry that the block's last unit leaves open for the next: a t or a
// T that closed nothing.
inline std::uint32_t open_at_end(std::uint32_t t, std::uint32_t big_t, std::uint32_t closers,
                                 unsigned width) {
    std::uint32_t open = ~closers >> (width - 1) & 1;
    return ((0u - (open & t >> (width - 1))) & table.fwd[u't']) |
           ((0u - (open & big_t >> (width - 1))) & table.fwd[u'T']);
}

// Sixteen ASCII units converted, closers standing for their pairs, and
// packed to out + o without the openers, which drops marks.
CHRSET_SSSE3 inline void put_converted(char16_t* out, std::size_t& o, __m128i bytes,
                                       std::uint32_t closers, std::uint32_t drops) {
    // The letters' 64 entries, 0x40 to 0x7F, by quarters. The slot less a
    // quarter's start has bit 7 set below that quarter, where the shuffle
    // gives 0, so every quarter up to a unit's own answers, and the chained
    // tables' xor of them is its entry. Below 0x40 the slot is 0xC0 and
    // more, so every quarter gives 0 and the unit stays.
    __m128i slot = _mm_sub_epi8(bytes, _mm_set1_epi8(0x40));
    __m128i lo = _mm_and_si128(bytes, _mm_cmplt_epi8(slot, _mm_setzero_si128()));
    __m128i hi = _mm_setzero_si128();
    for (int g = 0; g < 4; ++g) {
        __m128i quarter = _mm_sub_epi8(slot, _mm_set1_epi8(static_cast<char>(16 * g)));
        lo =
            _mm_xor_si128(lo, _mm_shuffle_epi8(table_row(forward_vectors.chained_low[g]), quarter));
        hi = _mm_xor_si128(hi,
                           _mm_shuffle_epi8(table_row(forward_vectors.chained_high[g]), quarter));
    }
    // What a pair becomes, by its closer's low nibble, where one closes.
    __m128i closing = bytes_of(closers);
    lo = _mm_or_si128(
        _mm_andnot_si128(closing, lo),
        _mm_and_si128(closing, _mm_shuffle_epi8(table_row(forward_vectors.pair_low), bytes)));
    hi = _mm_or_si128(
        _mm_andnot_si128(closing, hi),
        _mm_and_si128(closing, _mm_shuffle_epi8(table_row(forward_vectors.pair_high), bytes)));
    put_kept(out, o, _mm_unpacklo_epi8(lo, hi), drops);
    put_kept(out, o, _mm_unpackhi_epi8(lo, hi), drops >> 8);
}

CHRSET_SSSE3 inline bool ascii(__m128i a, __m128i b) {
    __m128i wide = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) == 0xFFFF;
}

CHRSET_SSSE3 inline __m128i load(const char16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

} // namespace

// The 32-bit Windows ABI promises only 4-byte stack alignment, and SSE
// instructions fault on a 16-byte value that is not aligned: the kernel
// realigns the stack on entry.
#define CHRSET_KERNEL __attribute__((target("ssse3"), force_align_arg_pointer))

// One block of width units, 32 or 16, at i: false, and nothing done, where
// a unit is not ASCII.
template <unsigned width>
CHRSET_SSSE3 inline __attribute__((always_inline)) bool
convert_block(const char16_t* src, std::size_t n, std::size_t i, char16_t* out, std::size_t& o,
              std::uint32_t& prev) {
    __m128i a = load(src + i), b = load(src + i + 8);
    __m128i c = width == 32 ? load(src + i + 16) : _mm_setzero_si128();
    __m128i d = width == 32 ? load(src + i + 24) : _mm_setzero_si128();
    if (!ascii(a, b) || !ascii(c, d))
        return false;
    __m128i first = _mm_packus_epi16(a, b), second = _mm_packus_epi16(c, d);
    const auto& v = forward_vectors;
    std::uint32_t t = mask_of(first, v.all_t);
    std::uint32_t big_t = mask_of(first, v.all_big_t);
    std::uint32_t h = mask_of(first, v.all_h);
    if (width == 32) {
        t |= mask_of(second, v.all_t) << 16;
        big_t |= mask_of(second, v.all_big_t) << 16;
        h |= mask_of(second, v.all_h) << 16;
    }
    std::uint32_t next_en = 0;
    if (i + width < n)
        next_en = (src[i + width] == u'h') | (src[i + width] == en);
    std::uint32_t closers = closers_of(t, big_t, h, prev, next_en, width);
    // An opener in front of the block was the last unit written.
    o -= closers & 1;
    std::uint32_t drops = closers >> 1;
    put_converted(out, o, first, closers, drops);
    if (width == 32)
        put_converted(out, o, second, closers >> 16, drops >> 16);
    prev = open_at_end(t, big_t, closers, width);
    return true;
}

// As forwards_avx2: blocks of 32 ASCII units, the pair rules worked out for
// all 32 at once, then converted sixteen at a time; a last block of 16 where
// 32 do not fit.
CHRSET_KERNEL std::size_t forwards_ssse3(const char16_t* src, std::size_t n,
                                         char16_t* out) noexcept {
    std::size_t i = 0, o = 0;
    std::uint32_t prev = 0;
    for (; i + 32 <= n; i += 32)
        if (!convert_block<32>(src, n, i, out, o, prev))
            for (std::size_t k = i; k < i + 32; ++k)
                forward_unit(src, n, k, out, o, prev);
    if (i + 16 <= n) {
        if (!convert_block<16>(src, n, i, out, o, prev))
            for (std::size_t k = i; k < i + 16; ++k)
                forward_unit(src, n, k, out, o, prev);
        i += 16;
    }
    for (; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

} // namespace ChrSet

#endif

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

CHRSET_SSSE3 inline std::uint32_t mask_of(__m128i bytes, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// Packs eight units minus those in drop to out + o.
CHRSET_SSSE3 inline void put_kept(char16_t* out, std::size_t& o, __m128i units,
                                  std::uint32_t drop) {
    drop &= 0xFF;
    __m128i order = table_row(forward_vectors.pack[drop]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(units, order));
    o += forward_vectors.kept[drop];
}

} // namespace

// The 32-bit Windows ABI promises only 4-byte stack alignment, and SSE
// instructions fault on a 16-byte value that is not aligned: the kernel
// realigns the stack on entry.
#define CHRSET_KERNEL __attribute__((target("ssse3"), force_align_arg_pointer))

// As forwards_avx2, in blocks of 16 ASCII units.
CHRSET_KERNEL std::size_t forwards_ssse3(const char16_t* src, std::size_t n,
                                         char16_t* out) noexcept {
    std::size_t i = 0, o = 0;
    std::uint32_t prev = 0;
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    while (i + 16 <= n) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        __m128i wide = _mm_and_si128(_mm_or_si128(a, b), not_ascii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) {
            for (std::size_t end = i + 16; i < end; ++i)
                forward_unit(src, n, i, out, o, prev);
            continue;
        }
        __m128i bytes = _mm_packus_epi16(a, b);
        std::uint32_t t = mask_of(bytes, 't');
        std::uint32_t big_t = mask_of(bytes, 'T');
        std::uint32_t h = mask_of(bytes, 'h');

        std::uint32_t prev_te = static_cast<char16_t>(prev) == te;
        std::uint32_t prev_big_te = static_cast<char16_t>(prev) == big_te;
        std::uint32_t next_en = 0;
        if (i + 16 < n)
            next_en = static_cast<char16_t>(forward_entry(src[i + 16])) == en;

        // The pair rules on the masks, as forwards_avx2 explains them; 17
        // bits with the previous unit's, so 32-bit words will do.
        std::uint32_t en_closers = h & (((t | big_t) << 1) | prev_te | prev_big_te);
        std::uint32_t free_t = t & ~((h >> 1) | (next_en << 15));
        std::uint32_t runs = (free_t << 1) | prev_te;
        std::uint32_t starts = runs & ~(runs << 1);
        const std::uint32_t even = 0x55555555u;
        std::uint32_t from_even = runs & ~(runs + (starts & even));
        std::uint32_t te_closers = ((from_even & ~even) | (runs & ~from_even & even)) >> 1;

        __m128i idx = _mm_and_si128(bytes, low_nibble);
        __m128i group = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
        __m128i lo = _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(0x40), bytes), bytes);
        __m128i hi = _mm_setzero_si128();
        for (int g = 0; g < 4; ++g) {
            __m128i in_group = _mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(4 + g)));
            __m128i low_g = _mm_shuffle_epi8(table_row(forward_vectors.low[g]), idx);
            __m128i high_g = _mm_shuffle_epi8(table_row(forward_vectors.high[g]), idx);
            lo = _mm_or_si128(lo, _mm_and_si128(in_group, low_g));
            hi = _mm_or_si128(hi, _mm_and_si128(in_group, high_g));
        }

        std::uint32_t closers = en_closers | te_closers;
        __m128i to_tshe = bytes_of(en_closers);
        __m128i to_pi = bytes_of(te_closers);
        __m128i patched = _mm_or_si128(to_tshe, to_pi);
        lo = _mm_or_si128(
            _mm_andnot_si128(patched, lo),
            _mm_or_si128(_mm_and_si128(to_tshe, _mm_set1_epi8(tshe & 0xFF)),
                         _mm_and_si128(to_pi, _mm_set1_epi8(static_cast<char>(pi & 0xFF)))));
        hi = _mm_or_si128(_mm_andnot_si128(patched, hi),
                          _mm_or_si128(_mm_and_si128(to_tshe, _mm_set1_epi8(tshe >> 8)),
                                       _mm_and_si128(to_pi, _mm_set1_epi8(pi >> 8))));
        o -= closers & 1;
        std::uint32_t drops = closers >> 1;
        put_kept(out, o, _mm_unpacklo_epi8(lo, hi), drops);
        put_kept(out, o, _mm_unpackhi_epi8(lo, hi), drops >> 8);
        const std::uint32_t open_at_end[4] = {0, table.fwd[u't'], table.fwd[u'T'], 0};
        prev = open_at_end[(~closers >> 15 & 1) * ((t >> 15 & 1) | (big_t >> 15 & 1) << 1)];
        i += 16;
    }
    for (; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

} // namespace ChrSet

#endif

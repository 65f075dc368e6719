// The AVX2 kernels. Each function asks for AVX2 itself, so that the rest of
// the core, and whatever inline code this file shares with it, stays plain
// i686; nothing here runs unless the processor and the system have AVX2.
#include "paths.h"

#if defined(CHRSET_VECTORS)

#include "tables.h"
#include "vector_tables.h"

#include <immintrin.h>

namespace ChrSet {
namespace {

// One byte lane per bit of a 32-bit mask: 0xFF where the bit is set.
__attribute__((target("avx2"))) inline __m256i bytes_of(std::uint32_t mask) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, bits), bits);
}

__attribute__((target("avx2"))) inline __m256i table_row(const std::uint8_t* row) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

// Which bytes are the letter of row, a row of the tables that holds it in
// every byte: compared in memory, a constant needs no register.
__attribute__((target("avx2"))) inline std::uint32_t mask_of(__m256i bytes,
                                                             const std::uint8_t (&row)[32]) {
    __m256i letter = _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, letter)));
}

// Packs eight units minus those in drop to p.
__attribute__((target("avx2"))) inline void put_kept(char16_t*& p, __m128i units,
                                                     std::uint32_t drop) {
    drop &= 0xFF;
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(forward_vectors.pack[drop]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(units, order));
    p += forward_vectors.kept[drop];
}

// b where mask's byte has bit 7 set, else a. Written out, because GCC turns
// the intrinsic into a compare of the mask with 0 and a blend on the result:
// two more instructions and a register that 32-bit code does not have.
__attribute__((target("avx2"))) inline __m256i blend(__m256i a, __m256i b, __m256i mask) {
    __m256i r;
    __asm__("vpblendvb %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
    return r;
}

// Each byte of slot, 0 to 63, picks its entry of the 64-byte table; bit4 and
// bit5 hold the slot's bits 4 and 5 in each byte's bit 7, where blends look.
__attribute__((target("avx2"))) inline __m256i lookup64(const std::uint8_t (&table)[4][16],
                                                        __m256i slot, __m256i bit4, __m256i bit5) {
    __m256i q0 = _mm256_shuffle_epi8(table_row(table[0]), slot);
    __m256i q1 = _mm256_shuffle_epi8(table_row(table[1]), slot);
    __m256i q2 = _mm256_shuffle_epi8(table_row(table[2]), slot);
    __m256i q3 = _mm256_shuffle_epi8(table_row(table[3]), slot);
    return blend(blend(q0, q1, bit4), blend(q2, q3, bit4), bit5);
}

} // namespace

// The 32-bit Windows ABI promises only 4-byte stack alignment, while the
// kernels keep 32-byte values on the stack: they realign it on entry.
#define CHRSET_KERNEL __attribute__((target("avx2"), force_align_arg_pointer))

// Blocks of 32 ASCII units take a vector path: the letters by 64-entry
// lookups, the pair rules on bit masks of t, h and T. Other blocks, and the
// last few units, take the plain pass, which shares prev with it.
CHRSET_KERNEL std::size_t forwards_avx2(const char16_t* src, std::size_t n,
                                        char16_t* out) noexcept {
    // Between blocks, what the last unit opens: 1 for a te, 2 for a TE, 0
    // for anything else; the plain pass's prev is made from it where a unit
    // goes through the plain pass.
    static constexpr std::uint32_t prev_of_open[3] = {0, table.fwd[u't'], table.fwd[u'T']};
    // Pointers in the blocks, where 32-bit code has too few registers for
    // bases and indexes; the plain pass's units take indexes.
    const char16_t* s = src;
    char16_t* p = out;
    std::uint32_t open = 0;
    const __m256i not_ascii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    // A block looks at the unit after it; behind the last one, where the
    // text ends, it finds a unit that opens and closes nothing.
    static constexpr char16_t no_unit = 0;
    const char16_t* const end = src + n;
    while (end - s >= 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
        __m256i wide = _mm256_and_si256(_mm256_or_si256(a, b), not_ascii);
        if (!_mm256_testz_si256(wide, wide)) {
            std::uint32_t prev = prev_of_open[open];
            auto i = static_cast<std::size_t>(s - src), o = static_cast<std::size_t>(p - out);
            for (std::size_t end = i + 32; i < end; ++i)
                forward_unit(src, n, i, out, o, prev);
            s += 32;
            p = out + o;
            open = (static_cast<char16_t>(prev) == te) | (static_cast<char16_t>(prev) == big_te)
                                                             << 1;
            continue;
        }
        // packus works within 128-bit lanes; the permute puts units in order.
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        std::uint32_t t = mask_of(bytes, forward_vectors.all_t);
        std::uint32_t big_t = mask_of(bytes, forward_vectors.all_big_t);
        std::uint32_t h = mask_of(bytes, forward_vectors.all_h);

        // What the neighbours outside the block contribute.
        std::uint32_t prev_te = open & 1;
        std::uint32_t prev_big_te = open >> 1;
        char16_t next = *(end - s > 32 ? s + 32 : &no_unit);
        std::uint32_t next_en = (next == u'h') | (next == en);

        // An h closes on any t or T before it: such a t is never the second
        // of a t t pair, since it goes to the h first.
        std::uint32_t en_closers = h & (((t | big_t) << 1) | prev_te | prev_big_te);
        std::uint32_t free_t = t & ~((h >> 1) | (next_en << 31));
        // Runs of free t pair up from their start: the second, fourth...
        // unit of a run closes a pair. A run that goes on from the previous
        // block began there, on an open t, so its first unit here closes.
        // Adding a run's start bit clears the run: what is left set of the
        // runs after adding the starts at even places is the runs that
        // began at odd ones, whose closers stand at even places.
        const std::uint32_t even = 0x55555555u;
        std::uint32_t starts = free_t & ~((free_t << 1) | prev_te);
        std::uint32_t from_odd = free_t & (free_t + (starts & even));
        std::uint32_t te_closers = (free_t & ~even) ^ from_odd;

        // The letters' 64 entries run from 0x40 to 0x7F. Below 0x40 a unit
        // stays; there the slot's bit 7 is set, which makes every shuffle
        // give 0 and the blend keep the unit. Bits 4 and 5, in bit 7, pick
        // the quarter of the table.
        __m256i slot = _mm256_sub_epi8(bytes, _mm256_set1_epi8(0x40));
        __m256i bit4 = _mm256_slli_epi16(slot, 3);
        __m256i bit5 = _mm256_slli_epi16(slot, 2);
        __m256i lo = blend(lookup64(forward_vectors.low, slot, bit4, bit5), bytes, slot);
        __m256i hi = lookup64(forward_vectors.high, slot, bit4, bit5);

        // A pair becomes one unit where its closer stands, an h for tshe and
        // a t for pi; its opener goes, and an opener in front of the block
        // was the last unit written.
        std::uint32_t closers = en_closers | te_closers;
        __m256i closing = bytes_of(closers);
        lo = blend(lo, _mm256_shuffle_epi8(table_row(forward_vectors.pair_low), bytes), closing);
        hi = blend(hi, _mm256_shuffle_epi8(table_row(forward_vectors.pair_high), bytes), closing);
        // Within each 128-bit lane: units 0-7 and 16-23, then 8-15 and 24-31.
        __m256i first = _mm256_unpacklo_epi8(lo, hi);
        __m256i second = _mm256_unpackhi_epi8(lo, hi);
        p -= closers & 1;
        std::uint32_t drops = closers >> 1;
        put_kept(p, _mm256_castsi256_si128(first), drops);
        put_kept(p, _mm256_castsi256_si128(second), drops >> 8);
        put_kept(p, _mm256_extracti128_si256(first, 1), drops >> 16);
        put_kept(p, _mm256_extracti128_si256(second, 1), drops >> 24);
        // The last unit, a t that closed nothing or a T, opens the next pair.
        // A T closes nothing.
        open = ((t & ~closers) >> 31) | ((big_t >> 30) & 2);
        s += 32;
    }
    std::uint32_t prev = prev_of_open[open];
    auto o = static_cast<std::size_t>(p - out);
    for (auto i = static_cast<std::size_t>(s - src); i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

namespace {

// Eight units, in both halves of units, spread out to out at p.
__attribute__((target("avx2"))) inline void put_spread(char16_t*& p, __m256i units,
                                                       std::uint32_t pairs) {
    pairs &= 0xFF;
    __m256i order =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(backward_vectors.spread[pairs]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(units, order));
    p += backward_vectors.spread_length[pairs];
}

} // namespace

// Backwards in blocks of 32 units, split into their low and high bytes. A
// look-alike is found by a perfect hash of its bytes into 64 slots,
//   slot = (low + displace[low >> 4] + page[high]) mod 64,
// whose slot holds its low byte and its letter. The page offsets differ for
// the high bytes 0 to 4 and there are no look-alikes above, so a unit whose
// high byte is below 5 and whose low byte matches its slot's is that slot's
// look-alike. Tshe and pi keep their second letter in the slot, flagged by
// bit 7; each block of eight units then spreads out by one byte shuffle.
CHRSET_KERNEL std::size_t backwards_avx2(const char16_t* src, std::size_t n,
                                         char16_t* out) noexcept {
    char16_t* p = out;
    std::size_t i = 0;
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                           2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i six_bits = _mm256_set1_epi8(63);
    const __m256i below_16 = _mm256_set1_epi8(0x70);
    const __m256i seven_bits = _mm256_set1_epi8(0x7F);
    const __m256i first_letter = _mm256_set1_epi8('t');
    const __m256i displace = table_row(backward_vectors.displace);
    const __m256i page = table_row(backward_vectors.page);
    for (; i + 32 <= n; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
        // Each lane's low bytes to its first half, high bytes to its second;
        // then within each 128-bit lane: units 0-7 and 16-23, then 8-15 and
        // 24-31.
        a = _mm256_shuffle_epi8(a, split);
        b = _mm256_shuffle_epi8(b, split);
        __m256i low = _mm256_unpacklo_epi64(a, b);
        __m256i high = _mm256_unpackhi_epi64(a, b);

        __m256i d =
            _mm256_shuffle_epi8(displace, _mm256_and_si256(_mm256_srli_epi16(low, 4), low_nibble));
        // High bytes of 16 and more index nothing and give 0.
        __m256i e = _mm256_shuffle_epi8(page, _mm256_adds_epu8(high, below_16));
        __m256i slot = _mm256_and_si256(_mm256_add_epi8(_mm256_add_epi8(low, d), e), six_bits);
        // Slot bits 4 and 5 moved to bit 7, where blends look.
        __m256i bit4 = _mm256_slli_epi16(slot, 3);
        __m256i bit5 = _mm256_slli_epi16(slot, 2);
        __m256i key = lookup64(backward_vectors.key, slot, bit4, bit5);
        __m256i value = lookup64(backward_vectors.value, slot, bit4, bit5);
        // Only a unit in the pages, where e has bit 7 set, can match.
        __m256i match = blend(_mm256_setzero_si256(), _mm256_cmpeq_epi8(key, low), e);
        __m256i pair = _mm256_and_si256(value, match);
        auto pairs = static_cast<std::uint32_t>(_mm256_movemask_epi8(pair));

        __m256i low_out = blend(blend(low, value, match), first_letter, pair);
        __m256i high_out =
            blend(_mm256_andnot_si256(match, high), _mm256_and_si256(pair, seven_bits), pair);
        __m256i units_a = _mm256_unpacklo_epi8(low_out, high_out);
        __m256i units_b = _mm256_unpackhi_epi8(low_out, high_out);
        if (!pairs) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), units_a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16), units_b);
            p += 32;
            continue;
        }
        put_spread(p, _mm256_permute4x64_epi64(units_a, 0x44), pairs);
        put_spread(p, _mm256_permute4x64_epi64(units_a, 0xEE), pairs >> 16);
        put_spread(p, _mm256_permute4x64_epi64(units_b, 0x44), pairs >> 8);
        put_spread(p, _mm256_permute4x64_epi64(units_b, 0xEE), pairs >> 24);
    }
    return static_cast<std::size_t>(p - out) + backwards_plain(src + i, n - i, p);
}

} // namespace ChrSet

#endif

// The substitution chain, done as one pass.
//
// The letter rows only ever map ASCII to non-ASCII (forwards) or non-ASCII to
// ASCII (backwards), so no row can feed another and a per-unit table does
// them all at once. What is left is the pair rules that forwards applies to
// its own output:
//   te en -> tshe, then te te -> pi (left to right), then TE en -> tshe
// (te = U+0442, en = U+04A3, TE = U+0422). Since te and en differ, the first
// rule takes every te directly before an en; a te te pair only forms inside a
// run of te that the first rule has left alone; and an en that survives the
// first rule is never behind a te. So the pass needs only the previous unit
// and, inside a te run, one unit of look-ahead.
//
// Backwards has no such interplay: tshe and pi are no look-alikes of the
// table, so each unit maps on its own, to one unit or to a letter pair.
#include "ChrSet.h"
#include "ThreadText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ChrSet {
namespace {

constexpr char16_t te = 0x0442;     // CYRILLIC SMALL LETTER TE
constexpr char16_t en = 0x04A3;     // CYRILLIC SMALL LETTER EN WITH DESCENDER
constexpr char16_t big_te = 0x0422; // CYRILLIC CAPITAL LETTER TE
constexpr char16_t tshe = 0x040B;   // CYRILLIC CAPITAL LETTER TSHE
constexpr char16_t pi = 0x03C0;     // GREEK SMALL LETTER PI

// Forwards only ever changes ASCII letters.
constexpr std::size_t forward_table_size = 0x80;
// Every look-alike, tshe and pi lie below 0x500; above it backwards copies
// the unit unchanged. Where words are 64 bits wide, the table runs to 0x800
// so that four units can be tested against it at once, and each entry also
// carries its length, which saves a compare per unit; the 32-bit DLL keeps
// its tables small instead.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define CHRSET_WIDE_TABLES 1
constexpr std::size_t backward_table_size = 0x800;
#else
constexpr std::size_t backward_table_size = 0x500;
#endif

struct row {
    char16_t letter;
    char16_t look_alike;
};

constexpr row rows[] = {
    {u'A', 0x0414}, // CYRILLIC CAPITAL LETTER DE
    {u'B', 0x03B2}, // GREEK SMALL LETTER BETA
    {u'C', 0x00C7}, // LATIN CAPITAL LETTER C WITH CEDILLA
    {u'D', 0x0110}, // LATIN CAPITAL LETTER D WITH STROKE
    {u'E', 0x03A3}, // GREEK CAPITAL LETTER SIGMA
    {u'F', 0x0492}, // CYRILLIC CAPITAL LETTER GHE WITH STROKE
    {u'G', 0x011C}, // LATIN CAPITAL LETTER G WITH CIRCUMFLEX
    {u'H', 0x04A2}, // CYRILLIC CAPITAL LETTER EN WITH DESCENDER
    {u'I', 0x0456}, // CYRILLIC SMALL LETTER BYELORUSSIAN-UKRAINIAN I
    {u'J', 0x0408}, // CYRILLIC CAPITAL LETTER JE
    {u'K', 0x049A}, // CYRILLIC CAPITAL LETTER KA WITH DESCENDER
    {u'L', 0x0141}, // LATIN CAPITAL LETTER L WITH STROKE
    {u'M', 0x041C}, // CYRILLIC CAPITAL LETTER EM
    {u'N', 0x014A}, // LATIN CAPITAL LETTER ENG
    {u'O', 0x01A0}, // LATIN CAPITAL LETTER O WITH HORN
    {u'P', 0x0420}, // CYRILLIC CAPITAL LETTER ER
    {u'R', 0x042F}, // CYRILLIC CAPITAL LETTER YA
    {u'S', 0x0405}, // CYRILLIC CAPITAL LETTER DZE
    {u'T', 0x0422}, // CYRILLIC CAPITAL LETTER TE
    {u'U', 0x0426}, // CYRILLIC CAPITAL LETTER TSE
    {u'V', 0x03BD}, // GREEK SMALL LETTER NU
    {u'W', 0x0428}, // CYRILLIC CAPITAL LETTER SHA
    {u'X', 0x04B2}, // CYRILLIC CAPITAL LETTER HA WITH DESCENDER
    {u'Y', 0x0178}, // LATIN CAPITAL LETTER Y WITH DIAERESIS
    {u'a', 0x0430}, // CYRILLIC SMALL LETTER A
    {u'b', 0x044A}, // CYRILLIC SMALL LETTER HARD SIGN
    {u'c', 0x0441}, // CYRILLIC SMALL LETTER ES
    {u'd', 0x0111}, // LATIN SMALL LETTER D WITH STROKE
    {u'e', 0x0437}, // CYRILLIC SMALL LETTER ZE
    {u'f', 0x0493}, // CYRILLIC SMALL LETTER GHE WITH STROKE
    {u'h', 0x04A3}, // CYRILLIC SMALL LETTER EN WITH DESCENDER
    {u'j', 0x0458}, // CYRILLIC SMALL LETTER JE
    {u'k', 0x049B}, // CYRILLIC SMALL LETTER KA WITH DESCENDER
    {u'l', 0x0406}, // CYRILLIC CAPITAL LETTER BYELORUSSIAN-UKRAINIAN I
    {u'm', 0x043C}, // CYRILLIC SMALL LETTER EM
    {u'n', 0x0438}, // CYRILLIC SMALL LETTER I
    {u'o', 0x043E}, // CYRILLIC SMALL LETTER O
    {u'p', 0x0440}, // CYRILLIC SMALL LETTER ER
    {u'r', 0x044F}, // CYRILLIC SMALL LETTER YA
    {u's', 0x0455}, // CYRILLIC SMALL LETTER DZE
    {u't', 0x0442}, // CYRILLIC SMALL LETTER TE
    {u'u', 0x03BC}, // GREEK SMALL LETTER MU
    {u'w', 0x03C9}, // GREEK SMALL LETTER OMEGA
    {u'x', 0x04B3}, // CYRILLIC SMALL LETTER HA WITH DESCENDER
    {u'y', 0x0443}, // CYRILLIC SMALL LETTER U
};

// Forward entries: the converted unit in the low 16 bits, and above it what
// the unit takes part in. A pair rule fires when the previous unit's "opens"
// bits meet this unit's "closes" bits.
constexpr std::uint32_t opens_shift = 16;
constexpr std::uint32_t closes_shift = 24;
constexpr std::uint32_t pair_en = 1; // te or TE, then en
constexpr std::uint32_t pair_te = 2; // te, then te

struct tables {
    std::uint32_t fwd[forward_table_size];
};

constexpr std::uint32_t forward_flags(char16_t converted) {
    if (converted == te)
        return ((pair_en | pair_te) << opens_shift) | (pair_te << closes_shift);
    if (converted == big_te)
        return pair_en << opens_shift;
    if (converted == en)
        return pair_en << closes_shift;
    return 0;
}

constexpr tables make_tables() {
    tables t{};
    for (std::size_t c = 0; c < forward_table_size; ++c)
        t.fwd[c] = static_cast<std::uint32_t>(c);
    for (const row& r : rows)
        t.fwd[r.letter] = r.look_alike;
    for (std::size_t c = 0; c < forward_table_size; ++c)
        t.fwd[c] |= forward_flags(static_cast<char16_t>(t.fwd[c]));
    return t;
}

constexpr tables table = make_tables();

inline std::uint32_t forward_entry(char16_t c) noexcept {
    // Outside ASCII only typed te, TE and en need their flags.
    return c < forward_table_size ? table.fwd[c] : c | forward_flags(c);
}

// One unit of the plain pass. prev is the previous unit's entry while that
// unit is still free to pair, else 0.
inline void forward_unit(const char16_t* src, std::size_t n, std::size_t i, char16_t* out,
                         std::size_t& o, std::uint32_t& prev) noexcept {
    std::uint32_t e = forward_entry(src[i]);
    out[o] = static_cast<char16_t>(e);
    std::uint32_t fired = (prev >> opens_shift) & (e >> closes_shift);
    if (!fired) {
        prev = e;
        ++o;
        return;
    }
    if (fired & pair_en) {
        // te en or TE en: the opener, already written, becomes tshe.
        out[o - 1] = tshe;
        prev = 0;
        return;
    }
    // te te: pair them unless the second one belongs to a following en.
    if (i + 1 < n && static_cast<char16_t>(forward_entry(src[i + 1])) == en) {
        prev = e;
        ++o;
        return;
    }
    out[o - 1] = pi;
    prev = 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHRSET_AVX2 1

// Blocks of 32 ASCII units take a vector path: the letter rows by nibble
// lookups, the pair rules on bit masks of t, h and T. Other blocks, and the
// last few units, take the plain pass, which shares prev with it.
struct vector_tables {
    // Converted low and high bytes of 0x40 + 16 * g + k.
    alignas(16) std::uint8_t low[4][16];
    alignas(16) std::uint8_t high[4][16];
    // For a mask of units to drop from eight: the byte shuffle that packs
    // the others to the front, and how many remain.
    alignas(16) std::uint8_t pack[256][16];
    std::uint8_t kept[256];
};

constexpr vector_tables make_vector_tables() {
    vector_tables v{};
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 16; ++k) {
            std::uint32_t e = table.fwd[0x40 + 16 * g + k];
            v.low[g][k] = static_cast<std::uint8_t>(e);
            v.high[g][k] = static_cast<std::uint8_t>(e >> 8);
        }
    for (int drop = 0; drop < 256; ++drop) {
        int to = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (!(drop >> lane & 1)) {
                v.pack[drop][to++] = static_cast<std::uint8_t>(2 * lane);
                v.pack[drop][to++] = static_cast<std::uint8_t>(2 * lane + 1);
            }
        v.kept[drop] = static_cast<std::uint8_t>(to / 2);
        while (to < 16)
            v.pack[drop][to++] = 0x80;
    }
    return v;
}

constexpr vector_tables vectors = make_vector_tables();

} // namespace
} // namespace ChrSet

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

__attribute__((target("avx2"))) inline std::uint32_t mask_of(__m256i bytes, char c) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// Packs eight units minus those in drop to out + o.
__attribute__((target("avx2"))) inline void put_kept(char16_t* out, std::size_t& o, __m128i units,
                                                     std::uint32_t drop) {
    drop &= 0xFF;
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(vectors.pack[drop]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(units, order));
    o += vectors.kept[drop];
}

__attribute__((target("avx2"))) std::size_t forwards_avx2(const char16_t* src, std::size_t n,
                                                          char16_t* out) noexcept {
    std::size_t i = 0, o = 0;
    std::uint32_t prev = 0;
    const __m256i not_ascii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i low4 = table_row(vectors.low[0]), high4 = table_row(vectors.high[0]);
    const __m256i low5 = table_row(vectors.low[1]), high5 = table_row(vectors.high[1]);
    const __m256i low6 = table_row(vectors.low[2]), high6 = table_row(vectors.high[2]);
    const __m256i low7 = table_row(vectors.low[3]), high7 = table_row(vectors.high[3]);
    while (i + 32 <= n) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
        __m256i wide = _mm256_and_si256(_mm256_or_si256(a, b), not_ascii);
        if (!_mm256_testz_si256(wide, wide)) {
            for (std::size_t end = i + 32; i < end; ++i)
                forward_unit(src, n, i, out, o, prev);
            continue;
        }
        // packus works within 128-bit lanes; the permute puts units in order.
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        std::uint32_t t = mask_of(bytes, 't');
        std::uint32_t big_t = mask_of(bytes, 'T');
        std::uint32_t h = mask_of(bytes, 'h');

        // What the neighbours outside the block contribute.
        std::uint32_t prev_te = static_cast<char16_t>(prev) == te;
        std::uint32_t prev_big_te = static_cast<char16_t>(prev) == big_te;
        std::uint32_t next_en = 0;
        if (i + 32 < n)
            next_en = static_cast<char16_t>(forward_entry(src[i + 32])) == en;

        // An h closes on any t or T before it: such a t is never the second
        // of a t t pair, since it goes to the h first.
        std::uint32_t en_closers = h & (((t | big_t) << 1) | prev_te | prev_big_te);
        std::uint32_t free_t = t & ~((h >> 1) | (next_en << 31));
        // Runs of free t pair up from their start; a run may have begun in
        // the previous block (bit 0 of runs stands for the previous unit).
        std::uint64_t runs = (std::uint64_t{free_t} << 1) | prev_te;
        std::uint64_t starts = runs & ~(runs << 1);
        const std::uint64_t even = 0x5555555555555555ull;
        std::uint64_t from_even = runs & ~(runs + (starts & even));
        auto te_closers =
            static_cast<std::uint32_t>(((from_even & ~even) | (runs & ~from_even & even)) >> 1);

        __m256i idx = _mm256_and_si256(bytes, low_nibble);
        __m256i group = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
        __m256i lo = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x40), bytes), bytes);
        __m256i hi = _mm256_setzero_si256();
        __m256i in_group = _mm256_cmpeq_epi8(group, _mm256_set1_epi8(4));
        lo = _mm256_or_si256(lo, _mm256_and_si256(in_group, _mm256_shuffle_epi8(low4, idx)));
        hi = _mm256_or_si256(hi, _mm256_and_si256(in_group, _mm256_shuffle_epi8(high4, idx)));
        in_group = _mm256_cmpeq_epi8(group, _mm256_set1_epi8(5));
        lo = _mm256_or_si256(lo, _mm256_and_si256(in_group, _mm256_shuffle_epi8(low5, idx)));
        hi = _mm256_or_si256(hi, _mm256_and_si256(in_group, _mm256_shuffle_epi8(high5, idx)));
        in_group = _mm256_cmpeq_epi8(group, _mm256_set1_epi8(6));
        lo = _mm256_or_si256(lo, _mm256_and_si256(in_group, _mm256_shuffle_epi8(low6, idx)));
        hi = _mm256_or_si256(hi, _mm256_and_si256(in_group, _mm256_shuffle_epi8(high6, idx)));
        in_group = _mm256_cmpeq_epi8(group, _mm256_set1_epi8(7));
        lo = _mm256_or_si256(lo, _mm256_and_si256(in_group, _mm256_shuffle_epi8(low7, idx)));
        hi = _mm256_or_si256(hi, _mm256_and_si256(in_group, _mm256_shuffle_epi8(high7, idx)));

        // A pair becomes one unit where its closer stands; its opener goes,
        // and an opener in front of the block was the last unit written.
        std::uint32_t closers = en_closers | te_closers;
        __m256i to_tshe = bytes_of(en_closers);
        __m256i to_pi = bytes_of(te_closers);
        __m256i patched = _mm256_or_si256(to_tshe, to_pi);
        lo = _mm256_or_si256(
            _mm256_andnot_si256(patched, lo),
            _mm256_or_si256(
                _mm256_and_si256(to_tshe, _mm256_set1_epi8(tshe & 0xFF)),
                _mm256_and_si256(to_pi, _mm256_set1_epi8(static_cast<char>(pi & 0xFF)))));
        hi = _mm256_or_si256(_mm256_andnot_si256(patched, hi),
                             _mm256_or_si256(_mm256_and_si256(to_tshe, _mm256_set1_epi8(tshe >> 8)),
                                             _mm256_and_si256(to_pi, _mm256_set1_epi8(pi >> 8))));
        // Within each 128-bit lane: units 0-7 and 16-23, then 8-15 and 24-31.
        __m256i first = _mm256_unpacklo_epi8(lo, hi);
        __m256i second = _mm256_unpackhi_epi8(lo, hi);
        o -= closers & 1;
        std::uint32_t drops = closers >> 1;
        put_kept(out, o, _mm256_castsi256_si128(first), drops);
        put_kept(out, o, _mm256_castsi256_si128(second), drops >> 8);
        put_kept(out, o, _mm256_extracti128_si256(first, 1), drops >> 16);
        put_kept(out, o, _mm256_extracti128_si256(second, 1), drops >> 24);
        const std::uint32_t open_at_end[4] = {0, table.fwd[u't'], table.fwd[u'T'], 0};
        prev = open_at_end[(~closers >> 31 & 1) * ((t >> 31 & 1) | (big_t >> 31 & 1) << 1)];
        i += 32;
    }
    for (; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

bool has_avx2() noexcept {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

#endif

std::size_t forwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    std::size_t o = 0;
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

} // namespace

std::size_t forwards(const char16_t* src, std::size_t n, char16_t* out) noexcept {
#ifdef CHRSET_AVX2
    if (has_avx2())
        return forwards_avx2(src, n, out);
#endif
    return forwards_plain(src, n, out);
}

namespace {

// Backwards: a unit, or a letter pair with the second letter in the high
// half.
#ifdef CHRSET_WIDE_TABLES
using backward_word = std::uint64_t;
constexpr backward_word with_length(std::uint32_t units) {
    return units | backward_word{units > 0xFFFF ? 2u : 1u} << 32;
}
inline std::size_t length_of(backward_word e) noexcept {
    return static_cast<std::size_t>(e >> 32);
}
#else
using backward_word = std::uint32_t;
constexpr backward_word with_length(std::uint32_t units) {
    return units;
}
inline std::size_t length_of(backward_word e) noexcept {
    return 1 + (e > 0xFFFF);
}
#endif

struct backward_table {
    backward_word entries[backward_table_size];
};

constexpr backward_table make_backward_table() {
    backward_table t{};
    for (std::size_t c = 0; c < backward_table_size; ++c)
        t.entries[c] = static_cast<std::uint32_t>(c);
    for (const row& r : rows)
        t.entries[r.look_alike] = r.letter;
    t.entries[tshe] = u't' | std::uint32_t{u'h'} << 16;
    t.entries[pi] = u't' | std::uint32_t{u't'} << 16;
    for (backward_word& e : t.entries)
        e = with_length(static_cast<std::uint32_t>(e));
    return t;
}

constexpr backward_table backward = make_backward_table();

inline backward_word backward_entry(char16_t c) noexcept {
    return c < backward_table_size ? backward.entries[c] : with_length(c);
}

// Two units are always written; the output has room for twice the input, and
// the second is overwritten next unless it belongs.
inline void put(char16_t*& p, backward_word e) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    auto units = static_cast<std::uint32_t>(e);
    std::memcpy(p, &units, sizeof units);
#else
    p[0] = static_cast<char16_t>(e);
    p[1] = static_cast<char16_t>(e >> 16);
#endif
    p += length_of(e);
}

std::size_t backwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    char16_t* p = out;
    std::size_t i = 0;
#ifdef CHRSET_WIDE_TABLES
    const backward_word* entries = backward.entries;
    static_assert((backward_table_size & (backward_table_size - 1)) == 0, "tested by or-ing");
    for (; i + 4 <= n; i += 4) {
        char16_t a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
        if ((a | b | c | d) >= backward_table_size) {
            for (std::size_t k = i; k < i + 4; ++k)
                put(p, backward_entry(src[k]));
            continue;
        }
        put(p, entries[a]);
        put(p, entries[b]);
        put(p, entries[c]);
        put(p, entries[d]);
    }
#endif
    for (; i < n; ++i)
        put(p, backward_entry(src[i]));
    return static_cast<std::size_t>(p - out);
}

#ifdef CHRSET_AVX2

// Backwards in blocks of 32 units, split into their low and high bytes. A
// look-alike is found by a perfect hash of its bytes into 64 slots,
//   slot = (low + displace[low >> 4] + page[high]) mod 64,
// whose slot holds its low byte and its letter. The page offsets differ for
// the high bytes 0 to 4 and there are no look-alikes above, so a unit whose
// high byte is below 5 and whose low byte matches its slot's is that slot's
// look-alike. Tshe and pi keep their second letter in the slot, flagged by
// bit 7; each block of eight units then spreads out by one byte shuffle.
constexpr std::uint8_t backward_displace[16] = {60, 14, 55, 19, 18, 15, 0, 42,
                                                0,  27, 38, 6,  29, 0,  0, 0};
constexpr std::uint8_t backward_page[5] = {0, 9, 37, 55, 52};
constexpr std::uint8_t pair_flag = 0x80;

constexpr unsigned backward_slot(unsigned c) {
    unsigned low = c & 0xFF;
    return (low + backward_displace[low >> 4] + backward_page[c >> 8]) & 63;
}

struct backward_vectors {
    alignas(16) std::uint8_t displace[16];
    // By the high byte: its page offset with bit 7 set, or 0 above page 4.
    alignas(16) std::uint8_t page[16];
    alignas(16) std::uint8_t key[4][16];
    alignas(16) std::uint8_t value[4][16];
    // For a mask of pairs among eight units: the byte shuffle that spreads
    // them out, and how many units that gives.
    alignas(32) std::uint8_t spread[256][32];
    std::uint8_t spread_length[256];
    bool perfect;
};

constexpr backward_vectors make_backward_vectors() {
    backward_vectors v{};
    bool taken[64] = {};
    v.perfect = true;
    auto place = [&](unsigned c, std::uint8_t value) {
        unsigned s = backward_slot(c);
        if (taken[s])
            v.perfect = false;
        taken[s] = true;
        v.key[s / 16][s % 16] = static_cast<std::uint8_t>(c);
        v.value[s / 16][s % 16] = value;
    };
    for (const row& r : rows)
        place(r.look_alike, static_cast<std::uint8_t>(r.letter));
    place(tshe, u'h' | pair_flag);
    place(pi, u't' | pair_flag);
    // An empty slot gets a low byte that no unit of pages 0 to 4 hashes to
    // it with.
    for (unsigned s = 0; s < 64; ++s) {
        if (taken[s])
            continue;
        bool found = false;
        for (unsigned low = 0; low < 256 && !found; ++low) {
            found = true;
            for (unsigned high = 0; high < 5; ++high)
                if (backward_slot(high << 8 | low) == s)
                    found = false;
            if (found)
                v.key[s / 16][s % 16] = static_cast<std::uint8_t>(low);
        }
        if (!found)
            v.perfect = false;
    }
    for (unsigned a = 0; a < 5; ++a)
        for (unsigned b = 0; b < a; ++b)
            if (backward_page[a] == backward_page[b])
                v.perfect = false;
    for (int i = 0; i < 16; ++i)
        v.displace[i] = backward_displace[i];
    for (int i = 0; i < 5; ++i)
        v.page[i] = backward_page[i] | pair_flag;
    for (int pairs = 0; pairs < 256; ++pairs) {
        int to = 0;
        for (int lane = 0; lane < 8; ++lane) {
            bool pair = pairs >> lane & 1;
            v.spread[pairs][to++] = static_cast<std::uint8_t>(2 * lane);
            v.spread[pairs][to++] = pair ? 0x80 : static_cast<std::uint8_t>(2 * lane + 1);
            if (pair) {
                v.spread[pairs][to++] = static_cast<std::uint8_t>(2 * lane + 1);
                v.spread[pairs][to++] = 0x80;
            }
        }
        v.spread_length[pairs] = static_cast<std::uint8_t>(to / 2);
        while (to < 32)
            v.spread[pairs][to++] = 0x80;
    }
    return v;
}

constexpr backward_vectors back_vectors = make_backward_vectors();
static_assert(back_vectors.perfect, "the look-alikes need slots of their own");

// Each byte of slot, 0 to 63, picks its entry of the 64-byte table.
__attribute__((target("avx2"))) inline __m256i lookup64(const std::uint8_t (&table)[4][16],
                                                        __m256i slot, __m256i bit4, __m256i bit5) {
    __m256i q0 = _mm256_shuffle_epi8(table_row(table[0]), slot);
    __m256i q1 = _mm256_shuffle_epi8(table_row(table[1]), slot);
    __m256i q2 = _mm256_shuffle_epi8(table_row(table[2]), slot);
    __m256i q3 = _mm256_shuffle_epi8(table_row(table[3]), slot);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(q0, q1, bit4), _mm256_blendv_epi8(q2, q3, bit4),
                              bit5);
}

// Eight units, in both halves of units, spread out to out at p.
__attribute__((target("avx2"))) inline void put_spread(char16_t*& p, __m256i units,
                                                       std::uint32_t pairs) {
    pairs &= 0xFF;
    __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(back_vectors.spread[pairs]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(units, order));
    p += back_vectors.spread_length[pairs];
}

__attribute__((target("avx2"))) std::size_t backwards_avx2(const char16_t* src, std::size_t n,
                                                           char16_t* out) noexcept {
    char16_t* p = out;
    std::size_t i = 0;
    const __m256i byte = _mm256_set1_epi16(0x00FF);
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i six_bits = _mm256_set1_epi8(63);
    const __m256i below_16 = _mm256_set1_epi8(0x70);
    const __m256i seven_bits = _mm256_set1_epi8(0x7F);
    const __m256i first_letter = _mm256_set1_epi8('t');
    const __m256i displace = table_row(back_vectors.displace);
    const __m256i page = table_row(back_vectors.page);
    for (; i + 32 <= n; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
        // Within each 128-bit lane: units 0-7 and 16-23, then 8-15 and 24-31.
        __m256i low = _mm256_packus_epi16(_mm256_and_si256(a, byte), _mm256_and_si256(b, byte));
        __m256i high = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));

        __m256i d =
            _mm256_shuffle_epi8(displace, _mm256_and_si256(_mm256_srli_epi16(low, 4), low_nibble));
        // High bytes of 16 and more index nothing and give 0.
        __m256i e = _mm256_shuffle_epi8(page, _mm256_adds_epu8(high, below_16));
        __m256i slot = _mm256_and_si256(_mm256_add_epi8(_mm256_add_epi8(low, d), e), six_bits);
        // Slot bits 4 and 5 moved to bit 7, where blends look.
        __m256i bit4 = _mm256_slli_epi16(slot, 3);
        __m256i bit5 = _mm256_slli_epi16(slot, 2);
        __m256i key = lookup64(back_vectors.key, slot, bit4, bit5);
        __m256i value = lookup64(back_vectors.value, slot, bit4, bit5);
        __m256i in_pages = _mm256_cmpgt_epi8(_mm256_setzero_si256(), e);
        __m256i match = _mm256_and_si256(_mm256_cmpeq_epi8(key, low), in_pages);
        __m256i pair = _mm256_and_si256(value, match);
        auto pairs = static_cast<std::uint32_t>(_mm256_movemask_epi8(pair));

        __m256i low_out =
            _mm256_blendv_epi8(_mm256_blendv_epi8(low, value, match), first_letter, pair);
        __m256i high_out = _mm256_blendv_epi8(_mm256_andnot_si256(match, high),
                                              _mm256_and_si256(pair, seven_bits), pair);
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

#endif

} // namespace

std::size_t backwards(const char16_t* src, std::size_t n, char16_t* out) noexcept {
#ifdef CHRSET_AVX2
    if (has_avx2())
        return backwards_avx2(src, n, out);
#endif
    return backwards_plain(src, n, out);
}

namespace {

const text_buffer no_text = {nullptr, 0, 0};

void make_empty(text_buffer& text) noexcept {
    text.length = 0;
    if (text.data)
        text.data[0] = 0;
}

// A thread keeps its buffer from one conversion to the next, which spares an
// allocation per command; but a host's UI thread lives as long as the host.
// After a conversion the buffer is at most the larger of this and twice the
// result, so that one large text does not stay with the thread for good.
constexpr std::size_t small_buffer_units = 64 * 1024 / sizeof(char16_t);

void give_back(text_buffer& text) noexcept {
    std::size_t used = text.length + 1;
    std::size_t bound = used > small_buffer_units / 2 ? 2 * used : small_buffer_units;
    if (text.capacity <= bound)
        return;
    // A fresh block rather than a shrinking realloc, which may keep the pages.
    std::size_t units = used > small_buffer_units ? used : small_buffer_units;
    auto* smaller = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!smaller)
        return; // the larger buffer still holds the result
    std::memcpy(smaller, text.data, used * sizeof(char16_t));
    std::free(text.data);
    text.data = smaller;
    text.capacity = units;
}

// Makes room for max_length units and the terminator. The source may lie in
// the buffer itself (a caller converting sConverted again), so a buffer that
// holds it is replaced, not resized, and freed only after the conversion.
template <std::size_t (*convert)(const char16_t*, std::size_t, char16_t*) noexcept>
bool convert_into_thread_text(const char16_t* source, std::size_t n,
                              std::size_t max_length) noexcept {
    text_buffer* text = thread_text(true);
    if (!text)
        return false;
    if (!source)
        n = 0;
    if (max_length >= SIZE_MAX / sizeof(char16_t)) {
        make_empty(*text);
        return false;
    }
    std::size_t needed = max_length + 1;
    auto overlaps_buffer = [&] {
        if (!text->data || !n)
            return false;
        auto from = reinterpret_cast<std::uintptr_t>(source);
        auto data = reinterpret_cast<std::uintptr_t>(text->data);
        return from < data ? (data - from) / sizeof(char16_t) < n
                           : (from - data) / sizeof(char16_t) < text->capacity;
    };
    char16_t* stale = nullptr;
    if (overlaps_buffer()) {
        auto* fresh = static_cast<char16_t*>(
            std::malloc((needed > text->capacity ? needed : text->capacity) * sizeof(char16_t)));
        if (!fresh) {
            make_empty(*text);
            return false;
        }
        stale = text->data;
        text->data = fresh;
        if (needed > text->capacity)
            text->capacity = needed;
    } else if (needed > text->capacity) {
        auto* grown = static_cast<char16_t*>(std::realloc(text->data, needed * sizeof(char16_t)));
        if (!grown) {
            make_empty(*text);
            return false;
        }
        text->data = grown;
        text->capacity = needed;
    }
    text->length = convert(source, n, text->data);
    text->data[text->length] = 0;
    std::free(stale);
    give_back(*text);
    return true;
}

} // namespace

const text_buffer& sConverted() noexcept {
    const text_buffer* text = thread_text(false);
    return text ? *text : no_text;
}

bool ConvertForwards(const char16_t* sSource, std::size_t n) noexcept {
    return convert_into_thread_text<forwards>(sSource, n, max_forwards_length(n));
}

bool ConvertBackwards(const char16_t* sSource, std::size_t n) noexcept {
    if (n > SIZE_MAX / 2)
        return convert_into_thread_text<backwards>(sSource, n, SIZE_MAX);
    return convert_into_thread_text<backwards>(sSource, n, max_backwards_length(n));
}

} // namespace ChrSet

// The substitution chain as tables and per-unit steps, shared by the plain
// pass and the vector kernels.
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
//
// Private to the core. Its inline functions are compiled wherever they are
// used, so no file that includes it may be built with flags for a wider
// instruction set: the vector kernels ask for theirs function by function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ChrSet {

constexpr char16_t te = 0x0442;     // CYRILLIC SMALL LETTER TE
constexpr char16_t en = 0x04A3;     // CYRILLIC SMALL LETTER EN WITH DESCENDER
constexpr char16_t big_te = 0x0422; // CYRILLIC CAPITAL LETTER TE
constexpr char16_t tshe = 0x040B;   // CYRILLIC CAPITAL LETTER TSHE
constexpr char16_t pi = 0x03C0;     // GREEK SMALL LETTER PI

// Forwards only ever changes ASCII letters.
constexpr std::size_t forward_table_size = 0x80;
// Every look-alike, tshe and pi lie below 0x500; above it backwards copies
// the unit unchanged. The table runs to 0x800 so that four units can be
// tested against it at once; it is built at run time, so its size costs the
// file nothing. Where words are 64 bits wide each entry also carries its
// length, which saves a compare per unit.
constexpr std::size_t backward_table_size = 0x800;
#if UINTPTR_MAX > 0xFFFFFFFFu
#define CHRSET_WIDE_TABLES 1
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

inline constexpr tables table = make_tables();

// Always inlined: as a call, in the DLL's size-optimised build, it costs the
// plain pass half its speed.
__attribute__((always_inline)) inline std::uint32_t forward_entry(char16_t c) noexcept {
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

// The pair that tshe and pi stand for, and each look-alike's letter; any
// other unit stands for itself.
constexpr backward_word backward_value(char16_t c) noexcept {
    if (c == tshe)
        return with_length(u't' | std::uint32_t{u'h'} << 16);
    if (c == pi)
        return with_length(u't' | std::uint32_t{u't'} << 16);
    for (const row& r : rows)
        if (r.look_alike == c)
            return with_length(r.letter);
    return with_length(c);
}

inline void fill_backward_table(backward_table& t) noexcept {
    for (std::size_t c = 0; c < backward_table_size; ++c)
        t.entries[c] = with_length(static_cast<std::uint32_t>(c));
    for (const row& r : rows)
        t.entries[r.look_alike] = with_length(r.letter);
    t.entries[tshe] = backward_value(tshe);
    t.entries[pi] = backward_value(pi);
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

} // namespace ChrSet

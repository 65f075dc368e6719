// What the vector paths of the UTF-8 codec share: the two byte shuffles on
// eight units, one packing units to the front, one spreading them out to one
// or two bytes each, and the table for spreading. The shuffles ask for SSSE3,
// which every vector path has, and are always inlined into a path's blocks,
// where they take that path's instructions.
#pragma once

#include "vector_tables.h"

#include <cstddef>
#include <cstdint>

#include <tmmintrin.h>

namespace glyconv {

// For eight units, those marked taking two bytes: the byte shuffle that
// keeps one byte of each unmarked unit and both of each marked one, and how
// many bytes that gives. Built by the compiler, so that nothing has to be
// prepared before a path runs.
struct spread_tables {
    alignas(16) std::uint8_t spread[256][16];
    std::uint8_t length[256];
};

constexpr spread_tables make_spreads() {
    spread_tables t{};
    for (int mask = 0; mask < 256; ++mask) {
        int bytes = 0;
        for (int lane = 0; lane < 8; ++lane) {
            t.spread[mask][bytes++] = static_cast<std::uint8_t>(2 * lane);
            if (mask >> lane & 1)
                t.spread[mask][bytes++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        t.length[mask] = static_cast<std::uint8_t>(bytes);
        while (bytes < 16)
            t.spread[mask][bytes++] = 0x80;
    }
    return t;
}

// One copy for the whole program, whichever paths use it.
inline constexpr spread_tables spreads = make_spreads();

#define GLYCONV_SHUFFLE __attribute__((target("ssse3"), always_inline)) inline

// Eight units minus those marked in drop, to o, with the conversion's table.
GLYCONV_SHUFFLE void put_packed(char16_t*& o, __m128i units, std::uint32_t drop) {
    const ChrSet::forward_vector_tables& t = ChrSet::forward_vectors;
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(t.pack[drop]));
    // Read before the store: the table is not constant, and the store could
    // otherwise have changed it, for all the compiler knows.
    std::size_t kept = t.kept[drop];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(units, order));
    o += kept;
}

// Eight units, each as its byte or, where marked, its two bytes, to o.
GLYCONV_SHUFFLE void put_spread(unsigned char*& o, __m128i units, std::uint32_t marks) {
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spreads.spread[marks]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(units, order));
    o += spreads.length[marks];
}

#undef GLYCONV_SHUFFLE

} // namespace glyconv

// How the vector kernels' tables are made.
#include "vector_tables.h"

#include "tables.h"

namespace ChrSet {
namespace {

// The perfect hash by which backwards_avx2 finds look-alikes:
//   slot = (low + displace[low >> 4] + page[high]) mod 64.
constexpr std::uint8_t backward_displace[16] = {60, 14, 55, 19, 18, 15, 0, 42,
                                                0,  27, 38, 6,  29, 0,  0, 0};
constexpr std::uint8_t backward_page[5] = {0, 9, 37, 55, 52};
// Bit 7 is free in both its uses: letters are ASCII and page offsets stay below 64. In a value it
// marks a look-alike that becomes two letters; in a page entry it tells page 0, whose offset is 0,
// from a page that has none.
constexpr std::uint8_t pair_flag = 0x80;

// c must lie below 0x500, as backward_page has five entries. U+0430 gives 0x30 + 19 + 52 = 119,
// which mod 64 is slot 55.
constexpr unsigned backward_slot(unsigned c) {
    unsigned low = c & 0xFF;
    return (low + backward_displace[low >> 4] + backward_page[c >> 8]) & 63;
}

// Only an h, or an en typed as such, becomes en: what forwards_avx2 looks
// for after a block.
constexpr bool only_h_becomes_en() {
    for (std::size_t c = 0; c < forward_table_size; ++c)
        if (static_cast<char16_t>(table.fwd[c]) == en && c != u'h')
            return false;
    return static_cast<char16_t>(table.fwd[u'h']) == en && en >= forward_table_size;
}
static_assert(only_h_becomes_en(), "the look-ahead of a block compares with h and en");

constexpr void fill(forward_vector_tables& v) {
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 16; ++k) {
            std::uint32_t e = table.fwd[0x40 + 16 * g + k];
            v.low[g][k] = static_cast<std::uint8_t>(e);
            v.high[g][k] = static_cast<std::uint8_t>(e >> 8);
            v.chained_low[g][k] =
                static_cast<std::uint8_t>(g ? v.low[g][k] ^ v.low[g - 1][k] : v.low[g][k]);
            v.chained_high[g][k] =
                static_cast<std::uint8_t>(g ? v.high[g][k] ^ v.high[g - 1][k] : v.high[g][k]);
        }
    static_assert((u'h' & 15) != (u't' & 15), "the closers differ in their low nibble");
    v.pair_low[u'h' & 15] = static_cast<std::uint8_t>(tshe);
    v.pair_high[u'h' & 15] = static_cast<std::uint8_t>(tshe >> 8);
    v.pair_low[u't' & 15] = static_cast<std::uint8_t>(pi);
    v.pair_high[u't' & 15] = static_cast<std::uint8_t>(pi >> 8);
    for (int k = 0; k < 32; ++k) {
        v.all_t[k] = u't';
        v.all_big_t[k] = u'T';
        v.all_h[k] = u'h';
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
}

constexpr void fill(backward_vector_tables& v) {
    bool taken[64] = {};
    v.perfect = true;
    auto place = [&](unsigned c, std::uint8_t value) {
        unsigned s = backward_slot(c);
        if (taken[s])
            v.perfect = false;
        taken[s] = true;
        // The low byte is enough of a key because the page offsets differ: units with equal low
        // bytes from different pages land in different slots.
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
        // A key left at 0 could match a unit that is no look-alike: U+0000, for one, hashes to
        // slot 60.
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
    // A pair's low and high byte each become a unit with a zero high byte. For pairs = 1 the
    // shuffle starts 0, 0x80, 1, 0x80, 2, 3 and the length is 9; eight pairs fill all 32 bytes.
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
}

// Runs the same fill at compile time, so that a new look-alike that collides stops the build.
constexpr bool hash_is_perfect() {
    backward_vector_tables v{};
    fill(v);
    return v.perfect;
}
static_assert(hash_is_perfect(), "the look-alikes need slots of their own");

} // namespace

forward_vector_tables forward_vectors;
backward_vector_tables backward_vectors;

void prepare_vector_tables() noexcept {
    fill(forward_vectors);
    fill(backward_vectors);
}

} // namespace ChrSet

// The vector kernels' tables. They are built once, on first use, by plain
// code, and live in zero-filled memory: they cost the file nothing, and a
// process whose processor has no vector path no memory.
#pragma once

#include <cstdint>

namespace ChrSet {

struct forward_vector_tables {
    // For a mask of units to drop from eight: the byte shuffle that packs
    // the others to the front, and how many remain. First, so that a row's
    // address is the mask times 16.
    alignas(16) std::uint8_t pack[256][16];
    std::uint8_t kept[256];
    // Converted low and high bytes of 0x40 + 16 * g + k.
    alignas(16) std::uint8_t low[4][16];
    alignas(16) std::uint8_t high[4][16];
    // The same, each quarter xor the one before it: a lookup that xors every
    // quarter up to a unit's own needs no select.
    alignas(16) std::uint8_t chained_low[4][16];
    alignas(16) std::uint8_t chained_high[4][16];
    // By the low nibble of the unit that closes a pair: what the pair
    // becomes, tshe for an h and pi for a t.
    alignas(16) std::uint8_t pair_low[16];
    alignas(16) std::uint8_t pair_high[16];
    // The letters that take part in pairs, in every byte.
    alignas(32) std::uint8_t all_t[32];
    alignas(32) std::uint8_t all_big_t[32];
    alignas(32) std::uint8_t all_h[32];
};

struct backward_vector_tables {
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

extern forward_vector_tables forward_vectors;
extern backward_vector_tables backward_vectors;

// Fills both; called once, before a kernel first runs.
void prepare_vector_tables() noexcept;

} // namespace ChrSet

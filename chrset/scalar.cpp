// The plain pass, one unit at a time: what every processor runs, and what the
// vector kernels fall back on for the units they do not take in blocks.
#include "ChrSet.h"
#include "paths.h"
#include "tables.h"

namespace ChrSet {

std::size_t forwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    std::size_t o = 0;
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

namespace {

// Built on first use, not at compile time: as constant data the 32-bit table
// would be an eighth of the DLL's file, while zero-filled memory costs the
// file nothing. One thread builds it; a thread that comes meanwhile finds
// each unit's value the slow way for that call.
backward_table backward;
constexpr int not_built = 0, being_built = 1, built = 2;
int backward_state = not_built;

bool backward_table_ready() noexcept {
    if (__atomic_load_n(&backward_state, __ATOMIC_ACQUIRE) == built)
        return true;
    int expected = not_built;
    if (!__atomic_compare_exchange_n(&backward_state, &expected, being_built, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return expected == built;
    fill_backward_table(backward);
    __atomic_store_n(&backward_state, built, __ATOMIC_RELEASE);
    return true;
}

inline backward_word backward_entry(char16_t c) noexcept {
    return c < backward_table_size ? backward.entries[c] : with_length(c);
}

} // namespace

std::size_t backwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    char16_t* p = out;
    std::size_t i = 0;
    if (!backward_table_ready()) {
        for (; i < n; ++i)
            put(p, backward_value(src[i]));
        return static_cast<std::size_t>(p - out);
    }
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

// A pair can only reach across a cut from a unit that opens one: a te (t, or a
// typed one) or a TE in front of it. Inside a run of te, the one before an en
// goes with it and the others pair from the start of the run. So a cut is
// safe behind any other unit, before a TE, and inside a run of te behind an
// even number of them.
std::size_t settled_forwards(const char16_t* s, std::size_t n) noexcept {
    auto opens = [](char16_t c, std::uint32_t pair) {
        return (forward_entry(c) >> opens_shift & pair) != 0;
    };
    if (n == 0)
        return 0;
    char16_t last = s[n - 1];
    if (!opens(last, pair_en))
        return n;
    if (!opens(last, pair_te))
        return n - 1;
    std::size_t run = n - 1;
    while (run > 0 && opens(s[run - 1], pair_te))
        --run;
    return run + ((n - 1 - run) & ~std::size_t{1});
}

} // namespace ChrSet

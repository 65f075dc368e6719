// The plain pass, one unit at a time: what every processor runs, and what the
// vector kernels fall back on for the units they do not take in blocks.
#include "ChrSet.h"
#include "paths.h"
#include "tables.h"

namespace ChrSet {

namespace {

__attribute__((always_inline)) inline std::size_t forwards_pass(const char16_t* src, std::size_t n,
                                                                char16_t* out) noexcept {
    std::size_t o = 0;
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i)
        forward_unit(src, n, i, out, o, prev);
    return o;
}

// Built on first use, not at compile time: as constant data the 32-bit table
// would be a fifth of the DLL's file, while zero-filled memory costs the
// file nothing. One thread builds it; a thread that comes meanwhile finds
// each unit's value the slow way for that call.
backward_table backward;
constexpr int not_built = 0, being_built = 1, built = 2;
int backward_state = not_built;

// The first call, and any that comes while the table is being built: out of
// line, so that the passes that follow carry none of it.
__attribute__((noinline)) bool build_backward_table() noexcept {
    int expected = not_built;
    if (!__atomic_compare_exchange_n(&backward_state, &expected, being_built, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return expected == built;
    fill_backward_table(backward);
    __atomic_store_n(&backward_state, built, __ATOMIC_RELEASE);
    return true;
}

__attribute__((noinline)) std::size_t backwards_without_table(const char16_t* src, std::size_t n,
                                                              char16_t* out) noexcept {
    char16_t* p = out;
    for (std::size_t i = 0; i < n; ++i)
        put(p, backward_value(src[i]));
    return static_cast<std::size_t>(p - out);
}

#ifdef CHRSET_WIDE_TABLES
constexpr std::size_t block_from = 4;
#else
constexpr std::size_t block_from = 32;
#endif

inline bool backward_table_ready() noexcept {
    return __builtin_expect(__atomic_load_n(&backward_state, __ATOMIC_ACQUIRE) == built, 1) ||
           build_backward_table();
}

inline backward_word backward_entry(char16_t c) noexcept {
    return c < backward_table_size ? backward.entries[c] : with_length(c);
}

__attribute__((always_inline)) inline std::size_t backwards_pass(const char16_t* src, std::size_t n,
                                                                 char16_t* out) noexcept {
    char16_t* p = out;
    std::size_t i = 0;
    if (!backward_table_ready())
        return backwards_without_table(src, n, out);
    // Four units tested against the table at once, on a text long enough
    // for it to pay: in 32-bit code a nickname goes faster one at a time.
    const backward_word* entries = backward.entries;
    static_assert((backward_table_size & (backward_table_size - 1)) == 0, "tested by or-ing");
    if (n >= block_from) {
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
    }
    for (; i < n; ++i)
        put(p, backward_entry(src[i]));
    return static_cast<std::size_t>(p - out);
}

} // namespace

std::size_t forwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    return forwards_pass(src, n, out);
}

std::size_t backwards_plain(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    return backwards_pass(src, n, out);
}

// Here rather than with the path choice, so that a nickname's pass is part of
// the call and not one more behind it. One compare both sends a long text on
// and stands for the pass's own test of an empty one (n - 1 wraps at 0): a
// short text pays no more than the plain loop alone would.
std::size_t forwards(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    if (n - 1 < ssse3_forwards_from - 1)
        return forwards_pass(src, n, out);
    return n == 0 ? 0 : forwards_chosen(src, n, out);
}

std::size_t backwards(const char16_t* src, std::size_t n, char16_t* out) noexcept {
    if (n - 1 < avx2_backwards_from - 1)
        return backwards_pass(src, n, out);
    return n == 0 ? 0 : backwards_chosen(src, n, out);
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

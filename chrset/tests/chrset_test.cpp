#include "ChrSet.h"
#include "ThreadText.h"
#include "paths.h"
#include "literal_chain.h"
#include "skewed_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::u16string;

enum class direction { forwards, backwards };

const char* name_of(direction d) {
    return d == direction::forwards ? "forwards" : "backwards";
}

// Code units as hex, so that a failure shows exactly which units differ.
std::string hex(const u16string& s) {
    std::string out;
    char unit[8];
    for (char16_t c : s) {
        std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", unsigned{c});
        out += unit;
    }
    return out.empty() ? "(empty)" : out;
}

// Runs one conversion and returns sConverted, checking the shape every caller
// relies on: success, a terminated buffer, nothing past the length.
u16string convert(direction d, const u16string& source) {
    bool ok = d == direction::forwards ? ChrSet::ConvertForwards(source.data(), source.size())
                                       : ChrSet::ConvertBackwards(source.data(), source.size());
    EXPECT_TRUE(ok) << name_of(d) << " of " << hex(source);
    const ChrSet::text_buffer& text = ChrSet::sConverted();
    if (!ok || !text.data)
        return u"<no text>";
    EXPECT_LT(text.length, text.capacity);
    EXPECT_EQ(text.data[text.length], 0) << "not terminated after " << name_of(d);
    return u16string(text.data, text.length);
}

u16string oracle(direction d, const u16string& source) {
    return d == direction::forwards ? literal_chain::forwards(source)
                                    : literal_chain::backwards(source);
}

void expect_matches_chain(direction d, const u16string& source, const std::string& where) {
    ASSERT_EQ(hex(convert(d, source)), hex(oracle(d, source)))
        << where << ": " << name_of(d) << " of " << hex(source);
}

// The conversion tests run once on each path: on a processor that lacks one,
// its run is reported as skipped.
class OnEachPath : public testing::TestWithParam<ChrSet::path> {
  protected:
    void SetUp() override {
        if (!ChrSet::path_available(GetParam()))
            GTEST_SKIP() << "this processor or system has no " << ChrSet::path_name(GetParam());
        ASSERT_TRUE(ChrSet::use_path(GetParam()));
    }
    void TearDown() override { ChrSet::use_path(ChrSet::path::automatic); }
};

} // namespace

namespace ChrSet {
// So that test names show the path, not its bytes.
void PrintTo(path p, std::ostream* os) {
    *os << path_name(p);
}
} // namespace ChrSet

namespace {

INSTANTIATE_TEST_SUITE_P(, OnEachPath, testing::ValuesIn(ChrSet::all_paths),
                         [](const testing::TestParamInfo<ChrSet::path>& info) {
                             return std::string(ChrSet::path_name(info.param));
                         });

struct edge_case {
    const char* name;
    direction dir;
    u16string source;
    u16string expected;
};

TEST_P(OnEachPath, EdgeCases) {
    const u16string tail_chars = u"09 .,;:!?-_()[]@#~\u00E9\u00C9\u00FF\u0100\u0500\uFFFF";
    const edge_case cases[] = {
        {"Hello", direction::forwards, u"Hello", u"\u04A2\u0437\u0406\u0406\u043E"},
        {"Hello back", direction::backwards, u"\u04A2\u0437\u0406\u0406\u043E", u"Hello"},
        {"The", direction::forwards, u"The", u"\u040B\u0437"},
        {"the", direction::forwards, u"the", u"\u040B\u0437"},
        {"the back", direction::backwards, u"\u040B\u0437", u"the"},
        {"Matthew", direction::forwards, u"Matthew", u"\u041C\u0430\u0442\u040B\u0437\u03C9"},
        {"tth", direction::forwards, u"tth", u"\u0442\u040B"},
        {"ttt", direction::forwards, u"ttt", u"\u03C0\u0442"},
        {"tttt", direction::forwards, u"tttt", u"\u03C0\u03C0"},
        {"ttth", direction::forwards, u"ttth", u"\u03C0\u040B"},
        {"tttth", direction::forwards, u"tttth", u"\u03C0\u0442\u040B"},
        {"tth back", direction::backwards, u"\u0442\u040B", u"tth"},
        {"ttt back", direction::backwards, u"\u03C0\u0442", u"ttt"},
        {"tttt back", direction::backwards, u"\u03C0\u03C0", u"tttt"},
        {"TTh", direction::forwards, u"TTh", u"\u0422\u040B"},
        {"tTh", direction::forwards, u"tTh", u"\u0442\u040B"},
        {"Tth", direction::forwards, u"Tth", u"\u0422\u040B"},
        {"hth", direction::forwards, u"hth", u"\u04A3\u040B"},
        {"Thh", direction::forwards, u"Thh", u"\u040B\u04A3"},
        {"Zoo", direction::forwards, u"Zoo", u"\u005A\u043E\u043E"},
        {"Quiz", direction::forwards, u"Quiz", u"\u0051\u03BC\u0069\u007A"},
        {"a", direction::forwards, u"a", u"\u0430"},
        {"A", direction::forwards, u"A", u"\u0414"},
        {"passers-by forwards", direction::forwards, tail_chars, tail_chars},
        {"passers-by backwards", direction::backwards, tail_chars, tail_chars},
        {"at back", direction::backwards, u"\u0430\u0442", u"at"},
        {"Th pair back", direction::backwards, u"\u0422\u04A3", u"Th"},
        {"I and l back", direction::backwards, u"\u0456\u0406", u"Il"},
        {"empty forwards", direction::forwards, u"", u""},
        {"empty backwards", direction::backwards, u"", u""},
        {"te te typed", direction::forwards, u"\u0442\u0442", u"\u03C0"},
        {"TE en typed", direction::forwards, u"\u0422\u04A3", u"\u040B"},
        {"tshe and pi typed", direction::forwards, u"\u040B\u03C0", u"\u040B\u03C0"},
        {"NUL splits a pair", direction::forwards, u16string(u"t\0h", 3),
         u16string(u"\u0442\0\u04A3", 3)},
        {"NUL passes back", direction::backwards, u16string(u"\u03C0\0", 2), u16string(u"tt\0", 3)},
        {"lone surrogates", direction::forwards, u"\xD800t\xDFFFh\xDC00",
         u"\xD800\u0442\xDFFF\u04A3\xDC00"},
        {"pair outside the BMP", direction::backwards, u"\U0001F600\u03C0", u"\U0001F600tt"},
    };
    for (const edge_case& c : cases) {
        EXPECT_EQ(hex(convert(c.dir, c.source)), hex(c.expected)) << c.name;
        EXPECT_EQ(hex(oracle(c.dir, c.source)), hex(c.expected)) << c.name << " (literal chain)";
    }
}

TEST_P(OnEachPath, EverySingleUnitMatchesTheChain) {
    for (direction d : {direction::forwards, direction::backwards})
        for (std::uint32_t c = 0; c <= 0xFFFF; ++c)
            expect_matches_chain(d, u16string(1, static_cast<char16_t>(c)), "single unit");
}

// The pair rules only see t, h, T and their look-alikes, tshe and pi; every
// text up to five units over those (and one bystander) covers their
// interplay completely.
TEST_P(OnEachPath, EveryShortTextOverThePairLettersMatchesTheChain) {
    const char16_t alphabet[] = {u't', u'h', u'T', 0x0442, 0x0422, 0x04A3, 0x040B, 0x03C0, u'x'};
    const std::size_t k = sizeof alphabet / sizeof alphabet[0];
    for (std::size_t length = 0; length <= 5; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i)
            count *= k;
        u16string text(length, u' ');
        for (std::size_t index = 0; index < count; ++index) {
            for (std::size_t i = 0, rest = index; i < length; ++i, rest /= k)
                text[i] = alphabet[rest % k];
            expect_matches_chain(direction::forwards, text, "short text");
            expect_matches_chain(direction::backwards, text, "short text");
        }
    }
}

// Mostly the pair letters, now and then any 16-bit unit at all.
u16string random_dense_text(std::mt19937& rng, std::size_t length) {
    static const char16_t dense[] = {u't',   u'h',   u'T', 0x0442, 0x0422, 0x04A3,
                                     0x040B, 0x03C0, u'H', u'e',   0x0437, u' '};
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    u16string text(length, u' ');
    for (char16_t& c : text) {
        int p = pick(rng);
        c = p < 12 ? dense[p] : static_cast<char16_t>(p == 12 ? any(rng) & 0x7F : any(rng));
    }
    return text;
}

TEST_P(OnEachPath, RandomDenseTextsMatchTheChain) {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<std::size_t> length(0, 48);
    for (int i = 0; i < 20000; ++i) {
        u16string text = random_dense_text(rng, length(rng));
        expect_matches_chain(direction::forwards, text, "random text " + std::to_string(i));
        expect_matches_chain(direction::backwards, text, "random text " + std::to_string(i));
    }
}

// Longer texts are taken in blocks; a pair may straddle two of them, and a
// block of plain ASCII may sit beside one with other units. Every short
// pattern at every offset across unit 16, 32, 64 and 80 (block edges for any
// block of 8 to 64 units, and for a last block of 16 behind blocks of 32),
// inside plain ASCII and beside a typed te or en.
TEST_P(OnEachPath, PairsAcrossBlockEdgesMatchTheChain) {
    const char16_t alphabet[] = {u't', u'h', u'T', u'x'};
    auto pad_with = [](std::initializer_list<std::pair<std::size_t, char16_t>> typed) {
        u16string pad(88, u'x');
        for (const auto& [at, c] : typed)
            pad[at] = c;
        return pad;
    };
    const u16string pads[] = {pad_with({}), pad_with({{31, 0x0442}, {63, 0x0422}}),
                              pad_with({{32, 0x04A3}, {64, 0x0442}}),
                              pad_with({{15, 0x0442}, {16, 0x04A3}})};
    u16string pattern(5, u'x');
    for (unsigned index = 0; index < 1024; ++index) {
        for (unsigned i = 0, rest = index; i < 5; ++i, rest /= 4)
            pattern[i] = alphabet[rest % 4];
        for (const u16string& pad : pads)
            for (std::size_t edge : {16, 32, 64, 80})
                for (std::size_t at = edge - 4; at <= edge; ++at) {
                    u16string text = pad;
                    text.replace(at, pattern.size(), pattern);
                    expect_matches_chain(direction::forwards, text,
                                         "pattern at " + std::to_string(at));
                }
    }
}

// A text that ends where a block does is converted as though nothing came
// after it, whatever the caller's memory holds next: here an h, which would
// close a pair on a t or T that ends the text.
TEST_P(OnEachPath, ATextEndingAtABlockEdgeIgnoresTheMemoryAfterIt) {
    const u16string endings[] = {u"t", u"tt", u"ttt", u"T", u"xT", u"th"};
    for (std::size_t length : {16, 31, 32, 33, 48, 64, 96}) {
        for (const u16string& ending : endings) {
            u16string text(length - ending.size(), u'x');
            text += ending;
            const u16string held = text + u"hhhh";
            ASSERT_TRUE(ChrSet::ConvertForwards(held.data(), text.size()));
            const ChrSet::text_buffer& out = ChrSet::sConverted();
            EXPECT_EQ(hex(u16string(out.data, out.length)), hex(literal_chain::forwards(text)))
                << "length " << length << ", ending " << hex(ending);
        }
    }
}

// Mostly ASCII t, h and T, now and then a typed look-alike or any other unit,
// at lengths that end blocks anywhere.
TEST_P(OnEachPath, RandomAsciiTextsMatchTheChain) {
    std::mt19937 rng(3);
    const char16_t common[] = {u't', u't', u'h', u'T', u'x', u' ', u'e', u'H'};
    const char16_t rare[] = {0x0442, 0x0422, 0x04A3, 0x040B, 0x03C0, 0x0430, 0xD800, 0};
    std::uniform_int_distribution<std::size_t> length(0, 100);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int n = 0; n < 5000; ++n) {
        u16string text(length(rng), u' ');
        for (char16_t& c : text) {
            int p = pick(rng);
            c = p < 97 ? common[p % 8] : rare[rng() % 8];
        }
        expect_matches_chain(direction::forwards, text, "random ASCII text " + std::to_string(n));
        expect_matches_chain(direction::backwards, literal_chain::forwards(text),
                             "random ASCII text " + std::to_string(n));
    }
}

// The kernels keep wide values on the stack, which 32-bit Windows callers
// hand over aligned to 4 bytes only.
TEST_P(OnEachPath, AnyStackAlignmentWillDo) {
#if defined(__i386__)
    std::mt19937 rng(5);
    const u16string text = random_dense_text(rng, 300);
    const u16string there = literal_chain::forwards(text);
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    for (std::size_t skew = 0; skew < 32; skew += 4) {
        std::size_t n = call_with_skew<char16_t, char16_t>(
            {ChrSet::forwards, text.data(), text.size(), out.data(), skew});
        EXPECT_EQ(hex(u16string(out.data(), n)), hex(there)) << "forwards, skew " << skew;
        n = call_with_skew<char16_t, char16_t>(
            {ChrSet::backwards, there.data(), there.size(), out.data(), skew});
        EXPECT_EQ(hex(u16string(out.data(), n)), hex(literal_chain::backwards(there)))
            << "backwards, skew " << skew;
    }
#else
    GTEST_SKIP() << "only the 32-bit ABI leaves the stack less than 16-byte aligned";
#endif
}

TEST_P(OnEachPath, LongTextsMatchTheChain) {
    std::mt19937 rng(7);
    for (std::size_t length : {std::size_t{4096}, std::size_t{300000}}) {
        u16string text = random_dense_text(rng, length);
        expect_matches_chain(direction::forwards, text, "long dense text");
        expect_matches_chain(direction::backwards, text, "long dense text");
        // Forwards output is what backwards sees in practice.
        expect_matches_chain(direction::backwards, literal_chain::forwards(text),
                             "long converted text");
    }
}

// Every 16-bit unit inside long texts, where it meets the block path, at
// every offset within a block of up to 64 units.
TEST_P(OnEachPath, EveryUnitAtEveryBlockOffsetMatchesTheChain) {
    for (std::uint32_t start = 0; start < 64; ++start) {
        u16string text(0x10000 + 40, u' ');
        for (std::size_t j = 0; j < text.size(); ++j)
            text[j] = static_cast<char16_t>(start + j);
        expect_matches_chain(direction::backwards, text, "units from " + std::to_string(start));
    }
}

// Tshe and pi make two letters each: every arrangement of them among eight
// neighbours, in each eighth of a 64-unit stretch, beside look-alikes and
// units that only share a look-alike's low or high byte.
TEST_P(OnEachPath, LetterPairsInEveryArrangementMatchTheChain) {
    const char16_t others[] = {0x0430, u'x', 0x0442, 0x050B, 0x03B2, 0x02C0, 0x040C, 0xC003};
    for (unsigned pairs = 0; pairs < 256; ++pairs)
        for (std::size_t extra : {0, 1, 7, 31}) {
            u16string text(64 + extra, u' ');
            for (std::size_t j = 0; j < text.size(); ++j) {
                unsigned group = static_cast<unsigned>(j / 8 % 8);
                bool pair = (pairs >> ((j + group) % 8)) & 1;
                text[j] = pair ? (j % 3 ? 0x040B : 0x03C0) : others[(j * 5 + pairs) % 8];
            }
            expect_matches_chain(direction::backwards, text,
                                 "pairs " + std::to_string(pairs) + ", extra " +
                                     std::to_string(extra));
        }
}

// Every length from 0 to 130 units ends a block anywhere; tshe or pi at every
// position of it, and texts that are nothing else.
TEST_P(OnEachPath, LetterPairAtEveryPositionOfEveryLengthMatchesTheChain) {
    const u16string letters = literal_chain::forwards(u"Hello World, quick brown fox jumps");
    for (std::size_t length = 0; length <= 130; ++length) {
        u16string plain(length, u' ');
        for (std::size_t j = 0; j < length; ++j)
            plain[j] = letters[j % letters.size()];
        for (char16_t pair : {char16_t{0x040B}, char16_t{0x03C0}}) {
            expect_matches_chain(direction::backwards, u16string(length, pair),
                                 "only pairs, length " + std::to_string(length));
            for (std::size_t at = 0; at < length; ++at) {
                u16string text = plain;
                text[at] = pair;
                expect_matches_chain(direction::backwards, text,
                                     "length " + std::to_string(length) + ", pair at " +
                                         std::to_string(at));
            }
        }
        expect_matches_chain(direction::backwards, plain, "length " + std::to_string(length));
    }
}

// forwards() and backwards() hand a text to a kernel only from its cut-over
// length on: on each side of each, texts whose pairs reach across the block
// edges and the text's end give the chain's result.
TEST_P(OnEachPath, TextsAroundTheCutOversMatchTheChain) {
    std::mt19937 rng(26);
    for (std::size_t cut :
         {ChrSet::ssse3_forwards_from, ChrSet::avx2_forwards_from, ChrSet::avx2_backwards_from}) {
        for (std::size_t length = cut - 2; length <= cut + 2; ++length) {
            const std::string at = "length " + std::to_string(length);
            u16string ts(length, u't');
            expect_matches_chain(direction::forwards, ts, at + ", all t");
            ts.back() = u'h';
            expect_matches_chain(direction::forwards, ts, at + ", t then h");
            expect_matches_chain(direction::backwards, literal_chain::forwards(ts), at);
            u16string dense = random_dense_text(rng, length);
            expect_matches_chain(direction::forwards, dense, at + ", dense");
            expect_matches_chain(direction::backwards, dense, at + ", dense");
        }
    }
}

// For text without look-alikes, tshe or pi, going there and back loses only
// the capital of a T before an h.
TEST_P(OnEachPath, ForwardsThenBackwardsGivesTheTextBack) {
    std::mt19937 rng(11);
    const u16string letters = u"ThTthttthhHello Zoo Quiz 0123 \u00E9\u00C9 TTh tT";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    for (int i = 0; i < 2000; ++i) {
        u16string text(i % 40, u' ');
        for (char16_t& c : text)
            c = letters[pick(rng)];
        u16string expected = text;
        literal_chain::replace_all(expected, u"Th", u"th");
        u16string there = convert(direction::forwards, text);
        ASSERT_EQ(hex(convert(direction::backwards, there)), hex(expected)) << hex(text);
    }
}

#if defined(CHRSET_VECTORS)
// Which paths a processor and system are given, from what CPUID and XGETBV
// would say, for the processors and systems this machine is not: XGETBV is
// asked only where CPUID says it exists, and AVX2 needs the system to save
// the YMM registers, which Windows XP never does.
bool xcr0_read = false;
unsigned long long xcr0_value = 0;

TEST(ChrSet, VectorPathsFollowTheProcessorAndTheSystem) {
    const unsigned sse2 = 1u << 26, ssse3 = 1u << 9, osxsave = 1u << 27, avx = 1u << 28;
    const unsigned avx2 = 1u << 5;
    const int none = 0, s = 1 << static_cast<int>(ChrSet::path::ssse3),
              a = 1 << static_cast<int>(ChrSet::path::avx2);
    struct test_case {
        const char* what;
        ChrSet::processor_report report;
        unsigned long long xcr0;
        int paths;
        bool asks_xcr0;
    };
    const test_case cases[] = {
        {"no CPUID leaf 1", {0, ~0u, ~0u, ~0u}, 7, none, false},
        {"a Pentium Pro", {2, 0, 0, 0}, 7, none, false},
        {"SSE2 without SSSE3", {2, 0, sse2, 0}, 7, none, false},
        {"SSSE3", {6, ssse3, sse2, 0}, 7, s, false},
        {"Windows XP on an AVX2 processor: no OSXSAVE", {13, ssse3 | avx, sse2, avx2}, 7, s, false},
        {"a system that saves no YMM state", {13, ssse3 | avx | osxsave, sse2, avx2}, 3, s, true},
        {"a system that saves YMM but not XMM state",
         {13, ssse3 | avx | osxsave, sse2, avx2},
         5,
         s,
         true},
        {"AVX without AVX2", {13, ssse3 | avx | osxsave, sse2, 0}, 7, s, true},
        {"AVX2 without AVX", {13, ssse3 | osxsave, sse2, avx2}, 7, s, false},
        {"no leaf 7", {6, ssse3 | avx | osxsave, sse2, avx2}, 7, s, true},
        {"AVX2 on Windows 7 and later", {13, ssse3 | avx | osxsave, sse2, avx2}, 7, s | a, true},
        {"AVX2 without SSSE3", {13, avx | osxsave, 0, avx2}, 0xE7, a, true},
    };
    for (const test_case& c : cases) {
        xcr0_read = false;
        xcr0_value = c.xcr0;
        int got = ChrSet::vector_paths(c.report, [] {
            xcr0_read = true;
            return xcr0_value;
        });
        EXPECT_EQ(got, c.paths) << c.what;
        EXPECT_EQ(xcr0_read, c.asks_xcr0) << c.what;
    }
}
#endif

// What may wait for the next piece of a text is never more than two units.
TEST(ChrSet, SettledForwards) {
    struct test_case {
        u16string text;
        std::size_t settled;
    };
    const test_case cases[] = {
        {u"", 0},       {u"ab", 2},     {u"th", 2},        {u"t", 0},
        {u"tt", 0},     {u"ttt", 2},    {u"tttt", 2},      {u"ttttt", 4},
        {u"xT", 1},     {u"tT", 1},     {u"Tt", 1},        {u"hTtt", 2},
        {u"\x0442", 0}, {u"\x0422", 0}, {u"ab\x0442t", 2}, {u"\x0442\x04A3", 2},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(ChrSet::settled_forwards(c.text.data(), c.text.size()), c.settled) << hex(c.text);
}

TEST(ChrSet, EachCallReplacesThePreviousText) {
    u16string long_text(1000, u'T');
    EXPECT_EQ(convert(direction::forwards, long_text), u16string(1000, 0x0422));
    EXPECT_EQ(convert(direction::backwards, u"\u03C0"), u"tt");
    EXPECT_EQ(convert(direction::forwards, u""), u"");
    EXPECT_EQ(convert(direction::backwards, long_text), long_text);
    EXPECT_EQ(hex(convert(direction::backwards, u"\u040B")), hex(u"th"));
}

// A caller may hand the last result straight back in, or a part of it.
TEST(ChrSet, SourceInsideTheConvertedText) {
    convert(direction::forwards, u"Matthew the Hatter");
    const ChrSet::text_buffer& text = ChrSet::sConverted();
    ASSERT_TRUE(ChrSet::ConvertBackwards(text.data, text.length));
    EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
              hex(u"Matthew the Hatter"));

    convert(direction::forwards, u"Matthew");
    const ChrSet::text_buffer& again = ChrSet::sConverted();
    ASSERT_TRUE(ChrSet::ConvertBackwards(again.data + 2, again.length - 2));
    EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
              hex(u"tthew"));
    EXPECT_EQ(ChrSet::sConverted().data[ChrSet::sConverted().length], 0);
}

TEST(ChrSet, NullSourceIsEmptyText) {
    convert(direction::forwards, u"Hello");
    EXPECT_TRUE(ChrSet::ConvertForwards(nullptr, 0));
    EXPECT_EQ(ChrSet::sConverted().length, 0u);
    EXPECT_EQ(ChrSet::sConverted().data[0], 0);
}

// Lengths no allocation can serve; the source is never read. sConverted must
// end up empty, not holding the previous result.
TEST(ChrSet, ResultTooLargeFailsAndLeavesNothing) {
    const char16_t source[] = u"Hello";
    const struct {
        const char* name;
        direction dir;
        std::size_t n;
    } cases[] = {
        {"forwards, size overflows", direction::forwards, SIZE_MAX},
        {"backwards, doubling overflows", direction::backwards, SIZE_MAX / 2 + 1},
        {"forwards, no such memory", direction::forwards, SIZE_MAX / 2 - 1},
        {"backwards, no such memory", direction::backwards, SIZE_MAX / 4},
    };
    for (const auto& c : cases) {
        convert(direction::forwards, u"Hello");
        bool ok = c.dir == direction::forwards ? ChrSet::ConvertForwards(source, c.n)
                                               : ChrSet::ConvertBackwards(source, c.n);
        EXPECT_FALSE(ok) << c.name;
        const ChrSet::text_buffer& text = ChrSet::sConverted();
        EXPECT_EQ(text.length, 0u) << c.name;
        ASSERT_NE(text.data, nullptr) << c.name;
        EXPECT_EQ(text.data[0], 0) << c.name;
        EXPECT_EQ(convert(direction::backwards, u"\u03C0"), u"tt") << c.name << ", then again";
    }
}

// After each conversion the thread holds at most the larger of 64 KiB and
// twice the result, and sConverted still holds that result.
TEST(ChrSet, ALargeBufferIsGivenBackByTheNextSmallerText) {
    const u16string big(3'000'000, u'a'), medium(100'000, u'a'), small = u"Hello";
    const u16string look_alikes(1'000'000, 0x0430); // backwards needs twice the room
    const struct {
        const char* name;
        direction first_dir;
        const u16string& first;
        direction then_dir;
        const u16string& then;
    } cases[] = {
        {"backwards 3M, then a nickname", direction::backwards, big, direction::forwards, small},
        {"forwards 3M, then a nickname", direction::forwards, big, direction::backwards, small},
        {"forwards 3M, then 100K", direction::forwards, big, direction::forwards, medium},
        {"3M, then 3M", direction::forwards, big, direction::forwards, big},
        {"backwards 1M look-alikes, twice", direction::backwards, look_alikes, direction::backwards,
         look_alikes},
        {"a nickname, then a nickname", direction::forwards, small, direction::forwards, small},
    };
    for (const auto& c : cases) {
        ChrSet::release_thread_text();
        for (auto [dir, source] :
             {std::pair(c.first_dir, &c.first), std::pair(c.then_dir, &c.then)}) {
            u16string got = convert(dir, *source);
            EXPECT_TRUE(got == oracle(dir, *source)) << c.name << ", " << name_of(dir);
            const ChrSet::text_buffer& text = ChrSet::sConverted();
            std::size_t bytes = (text.head + text.capacity) * sizeof(char16_t);
            std::size_t result_bytes = (text.length + 1) * sizeof(char16_t);
            EXPECT_LE(bytes, std::max<std::size_t>(64 * 1024, 2 * result_bytes))
                << c.name << ": " << bytes << " bytes kept for a result of " << result_bytes;
        }
    }
    ChrSet::release_thread_text();
}

// A head asked for lies right in front of the result, in the same buffer,
// whatever the previous conversion left, and counts against the bound.
TEST(ChrSet, AHeadGoesRightInFrontOfTheResult) {
    const u16string nick = u"/nick ", big(200'000, u't'), look_alikes(40'000, 0x0430);
    const struct {
        const char* name;
        direction dir;
        u16string head;
        const u16string* source;
    } steps[] = {
        {"a nickname", direction::forwards, nick, nullptr},
        {"no head after one", direction::forwards, u"", nullptr},
        {"a long text", direction::forwards, nick, &big},
        {"a nickname after a long text", direction::forwards, nick, nullptr},
        {"backwards, twice as long", direction::backwards, nick, &look_alikes},
        {"a longer head", direction::backwards, u"/nick /nick ", &look_alikes},
        {"empty text", direction::forwards, nick, nullptr},
    };
    const u16string matthew = u"Matthew", empty;
    ChrSet::release_thread_text();
    for (const auto& c : steps) {
        const u16string& source =
            c.source ? *c.source : (std::string(c.name) == "empty text" ? empty : matthew);
        const ChrSet::text_buffer* got =
            c.dir == direction::forwards ? ChrSet::ConvertForwards(source.data(), source.size(),
                                                                   c.head.data(), c.head.size())
                                         : ChrSet::ConvertBackwards(source.data(), source.size(),
                                                                    c.head.data(), c.head.size());
        ASSERT_TRUE(got) << c.name;
        const ChrSet::text_buffer& text = ChrSet::sConverted();
        EXPECT_EQ(got, &text) << c.name << ": not the thread's sConverted";
        ASSERT_EQ(text.head, c.head.size()) << c.name;
        EXPECT_EQ(hex(u16string(text.data - text.head, text.head)), hex(c.head)) << c.name;
        EXPECT_TRUE(u16string(text.data, text.length) == oracle(c.dir, source)) << c.name;
        EXPECT_EQ(text.data[text.length], 0) << c.name;
        std::size_t units = text.head + text.capacity;
        EXPECT_LE(units, std::max<std::size_t>(32 * 1024, 2 * (text.length + 1))) << c.name;
    }
    // The source inside the buffer, head and all: converted as it was.
    const ChrSet::text_buffer& text = ChrSet::sConverted();
    ASSERT_TRUE(ChrSet::ConvertForwards(text.data - text.head, text.head + text.length, nick.data(),
                                        nick.size()));
    EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
              hex(literal_chain::forwards(nick)));
    ChrSet::release_thread_text();
}

TEST(ChrSet, NewThreadStartsEmptyAndReleaseEmptiesIt) {
    convert(direction::forwards, u"Hello");
    std::thread([] {
        EXPECT_EQ(ChrSet::sConverted().data, nullptr);
        EXPECT_EQ(ChrSet::sConverted().length, 0u);
        EXPECT_EQ(convert(direction::backwards, u"\u03C0"), u"tt");
        ChrSet::release_thread_text();
        EXPECT_EQ(ChrSet::sConverted().data, nullptr);
        EXPECT_EQ(ChrSet::sConverted().length, 0u);
        EXPECT_EQ(convert(direction::backwards, u"\u040B"), u"th");
        ChrSet::release_thread_text();
    }).join();
    EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
              hex(u"\u04A2\u0437\u0406\u0406\u043E"));
}

// Strict turns: one thread converts, the other converts something else, the
// first finds its own text untouched, in a buffer of its own.
TEST(ChrSet, ThreadsKeepTheirOwnTextInTurns) {
    std::atomic<int> turn{0};
    auto wait_for = [&](int t) {
        while (turn.load() != t)
            std::this_thread::yield();
    };
    const char16_t* first_data = nullptr;
    std::thread first([&] {
        convert(direction::forwards, u"Hello");
        first_data = ChrSet::sConverted().data;
        turn = 1;
        wait_for(2);
        EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
                  hex(u"\u04A2\u0437\u0406\u0406\u043E"));
        ChrSet::release_thread_text();
        turn = 3;
    });
    std::thread second([&] {
        wait_for(1);
        EXPECT_EQ(ChrSet::sConverted().data, nullptr);
        convert(direction::forwards, u"tttt");
        EXPECT_NE(ChrSet::sConverted().data, first_data);
        turn = 2;
        wait_for(3);
        EXPECT_EQ(hex(u16string(ChrSet::sConverted().data, ChrSet::sConverted().length)),
                  hex(u"\u03C0\u03C0"));
        ChrSet::release_thread_text();
    });
    first.join();
    second.join();
}

TEST(ChrSet, ThreadsConvertingAtOnceNeverSeeEachOther) {
    struct job {
        u16string source, expected;
        direction dir;
        int mismatches = 0;
    };
    job jobs[] = {
        {u"Hello Matthew", literal_chain::forwards(u"Hello Matthew"), direction::forwards},
        {u"\u040B\u03C0 tt", u"thtt tt", direction::backwards},
        {u"The Zoo", literal_chain::forwards(u"The Zoo"), direction::forwards},
    };
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (job& j : jobs) {
        threads.emplace_back([&j, &ready] {
            ++ready;
            while (ready.load() < 3)
                std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                bool ok = j.dir == direction::forwards
                              ? ChrSet::ConvertForwards(j.source.data(), j.source.size())
                              : ChrSet::ConvertBackwards(j.source.data(), j.source.size());
                const ChrSet::text_buffer& text = ChrSet::sConverted();
                if (!ok || u16string(text.data, text.length) != j.expected)
                    ++j.mismatches;
            }
            ChrSet::release_thread_text();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const job& j : jobs)
        EXPECT_EQ(j.mismatches, 0) << hex(j.source);
}

} // namespace

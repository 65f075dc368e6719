// The fast UTF-8 codec against the one-code-point-at-a-time reference: every
// scalar value, at every alignment to the block paths, and the ill-formed
// sequences that must stop it.
#include "paths.h"
#include "utf8.h"
#include "utf8_paths.h"
#include "skewed_call.h"
#include "utf8_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string decode(const std::string& s, glyconv::decoded& r, bool last = true) {
    std::u16string out(s.size(), u'\0');
    r = glyconv::decode_utf8(s.data(), s.size(), &out[0], last);
    out.resize(r.written);
    return out;
}

std::string encode(const std::u16string& s) {
    std::string out(glyconv::max_utf8_length(s.size()), '\0');
    out.resize(glyconv::encode_utf8(s.data(), s.size(), &out[0]));
    return out;
}

// Each case runs on each of the conversion's paths, which the codec takes
// too: the plain one, and each vector path where this build has them and the
// processor and the system allow it.
class Utf8 : public testing::TestWithParam<ChrSet::path> {
  protected:
    void SetUp() override {
#if !defined(GLYCONV_VECTORS)
        if (GetParam() != ChrSet::path::plain)
            GTEST_SKIP() << "this build has no vector paths for UTF-8";
#endif
        if (!ChrSet::path_available(GetParam()))
            GTEST_SKIP() << "this processor or system has no " << ChrSet::path_name(GetParam());
        ASSERT_TRUE(ChrSet::use_path(GetParam()));
    }
    void TearDown() override {
        ChrSet::use_path(ChrSet::path::automatic);
    }
};

} // namespace

namespace ChrSet {
// So that test names show the path, not its bytes.
void PrintTo(path p, std::ostream* os) {
    *os << path_name(p);
}
} // namespace ChrSet

namespace {

INSTANTIATE_TEST_SUITE_P(, Utf8, testing::ValuesIn(ChrSet::all_paths),
                         [](const testing::TestParamInfo<ChrSet::path>& info) {
                             return std::string(ChrSet::path_name(info.param));
                         });

// Every scalar value in order, after `lead` ASCII bytes, so that each meets
// the block paths at another offset.
TEST_P(Utf8, EveryScalarValueBothWays) {
    std::string all;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            reference::append_utf8(all, cp);
    for (std::size_t lead = 0; lead < 17; ++lead) {
        SCOPED_TRACE(lead);
        std::string text = std::string(lead, 'x') + all;
        std::u16string want = reference::to_utf16(text);
        glyconv::decoded r;
        std::u16string got = decode(text, r);
        ASSERT_FALSE(r.bad) << r.read;
        ASSERT_EQ(r.read, text.size());
        ASSERT_TRUE(got == want);
        ASSERT_EQ(encode(want), text);
    }
}

// Short runs of ASCII between other characters, where the block paths stop
// and start again.
TEST_P(Utf8, RunsOfEveryLength) {
    const char32_t others[] = {0xE9, 0x0442, 0x20AC, 0x1F600, 0x7FF, 0x800, 0xFFFD};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        while (text.size() < 200) {
            text.append(rng() % 40, static_cast<char>('a' + rng() % 26));
            for (unsigned k = rng() % 4; k > 0; --k)
                reference::append_utf8(text, others[rng() % (sizeof others / sizeof *others)]);
        }
        std::u16string want = reference::to_utf16(text);
        glyconv::decoded r;
        ASSERT_TRUE(decode(text, r) == want) << text;
        ASSERT_FALSE(r.bad);
        ASSERT_EQ(encode(want), text);
    }
}

TEST_P(Utf8, IllFormedSequences) {
    struct test_case {
        const char* name;
        std::string bytes;
        bool last;
        bool bad;
        std::size_t read; // the offset of the bad sequence, or what was taken
    };
    const std::string long_ascii(40, 'a');
    const test_case cases[] = {
        {"stray byte",
         "ab\xFF"
         "cd",
         true, true, 2},
        {"lone continuation", "\xC3\xA9\x80", true, true, 2},
        {"overlong two bytes", "x\xC0\xAF", true, true, 1},
        {"overlong three bytes", "\xE0\x80\xAF", true, true, 0},
        {"overlong four bytes", "\xF0\x80\x80\xAF", true, true, 0},
        {"encoded surrogate", "\xED\xA0\x80", true, true, 0},
        {"above U+10FFFF", "abc\xF4\x90\x80\x80", true, true, 3},
        {"lead byte F5", "\xF5\x80\x80\x80", true, true, 0},
        {"second byte not a continuation", "\xE2\x28\xA1", true, true, 0},
        {"third byte not a continuation", "\xE2\x82\x28", true, true, 0},
        {"cut short at the end", "tt\xE2\x82", true, true, 2},
        {"cut short, more to come", "tt\xE2\x82", false, false, 2},
        {"cut short after a long ASCII run", long_ascii + "\xF0\x9F\x98", false, false, 40},
        {"already wrong, more to come", "tt\xE0\x80", false, true, 2},
        {"bad byte behind a long ASCII run", long_ascii + "\xFF", true, true, 40},
        {"bad byte inside a long ASCII run", long_ascii + "\x80" + long_ascii, true, true, 40},
    };
    for (const test_case& c : cases) {
        glyconv::decoded r;
        std::u16string got = decode(c.bytes, r, c.last);
        EXPECT_EQ(r.bad, c.bad) << c.name;
        EXPECT_EQ(r.read, c.read) << c.name;
        EXPECT_TRUE(got == reference::to_utf16(c.bytes.substr(0, c.read))) << c.name;
    }
}

// A fault at every offset of a text of short forms, wherever the blocks
// happen to fall: found at the sequence it spoils, with all before decoded.
TEST_P(Utf8, FaultAtEveryOffset) {
    for (const char* shift : {"", "x"}) {
        std::string text = shift;
        for (int i = 0; i < 30; ++i)
            text += i % 7 == 3 ? " t" : "\xD1\x82\xD2\xA3"; // te en, or a blank and a t
        for (std::size_t at = 0; at + 1 < text.size(); ++at)
            for (int kind = 0; kind < 3; ++kind) {
                std::string bad = text;
                std::size_t want = at;
                auto b = static_cast<unsigned char>(text[at]);
                if ((b & 0xC0) == 0x80) {
                    bad[at] = 'a'; // the lead before it loses its continuation
                    want = at - 1;
                } else if (kind == 0) {
                    bad[at] = '\x80'; // a continuation with no lead
                } else if (kind == 1) {
                    bad[at] = b < 0x80 ? '\xFF' : '\xC1'; // never in UTF-8; an overlong lead
                } else {
                    bad[at] = '\xC0'; // an overlong lead, and no continuation
                    bad[at + 1] = 'a';
                }
                for (bool last : {false, true}) {
                    glyconv::decoded r;
                    std::u16string got = decode(bad, r, last);
                    ASSERT_TRUE(r.bad) << at << " " << kind;
                    ASSERT_EQ(r.read, want) << at << " " << kind;
                    ASSERT_TRUE(got == reference::to_utf16(text.substr(0, want))) << at;
                }
            }
    }
}

#if defined(__i386__)
// Everything decoded, or the offset of a fault as a count of no units.
std::size_t decode_whole(const char* s, std::size_t n, char16_t* out) noexcept {
    glyconv::decoded r = glyconv::decode_utf8(s, n, out, true);
    return r.bad ? static_cast<std::size_t>(-1) : r.written;
}
#endif

// The vector paths keep wide values on the stack, and a 32-bit caller may
// hand the stack over aligned to 4 bytes only.
TEST_P(Utf8, AnyStackAlignmentWillDo) {
#if defined(__i386__)
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += i % 3 ? "\xD1\x82\xD2\xA3 " : "the "; // te en, or plain letters
    const std::u16string units = reference::to_utf16(text);
    for (std::size_t skew = 0; skew < 32; skew += 4) {
        std::u16string decoded(text.size(), u'\0');
        decoded.resize(call_with_skew<char, char16_t>(
            {decode_whole, text.data(), text.size(), &decoded[0], skew}));
        EXPECT_TRUE(decoded == units) << "decoding, skew " << skew;
        std::string encoded(glyconv::max_utf8_length(units.size()), '\0');
        encoded.resize(call_with_skew<char16_t, char>(
            {glyconv::encode_utf8, units.data(), units.size(), &encoded[0], skew}));
        EXPECT_EQ(encoded, text) << "encoding, skew " << skew;
    }
#else
    GTEST_SKIP() << "only the 32-bit ABI leaves the stack less than 16-byte aligned";
#endif
}

TEST_P(Utf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(encode(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(encode(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(encode(u"x\xD83D"), "x\xEF\xBF\xBD");
}

} // namespace

// The streamed conversion against the literal chain applied to the whole
// text: chunk sizes that cut pairs and UTF-8 sequences at every offset, long
// texts without a break dense in t, h, T and their look-alikes, and errors
// late in a stream.
#include "literal_chain.h"
#include "stream.h"
#include "utf8_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using glyconv::direction;
using glyconv::outcome;

// Hands over at most `most` bytes or units a read (all that is asked for
// when 0), as a pipe or a console hands over what it has; fails every read
// once fail_at have gone.
template <typename Text, typename Source> class text_source final : public Source {
  public:
    explicit text_source(const Text& text, std::size_t most = 0, long fail_at = -1)
        : text_(text), most_(most), fail_at_(fail_at) {}
    std::ptrdiff_t read(typename Text::value_type* p, std::size_t n) override {
        if (fail_at_ >= 0 && at_ >= static_cast<std::size_t>(fail_at_))
            return -1;
        if (most_ && n > most_)
            n = most_;
        if (n > text_.size() - at_)
            n = text_.size() - at_;
        text_.copy(p, n, at_);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::size_t at_ = 0;

  private:
    const Text& text_;
    std::size_t most_;
    long fail_at_;
};

using string_source = text_source<std::string, glyconv::byte_source>;
using unit_string_source = text_source<std::u16string, glyconv::unit_source>;

// Collects the bytes, or refuses every write after the first `room` bytes,
// saying why as a system would.
class string_sink final : public glyconv::byte_sink {
  public:
    explicit string_sink(std::size_t room = std::string::npos) : room_(room) {}
    bool write(const char* p, std::size_t n) override {
        if (n > room_ - bytes.size())
            return false;
        bytes.append(p, n);
        return true;
    }
    std::string why() const override { return "No space left on device"; }
    std::string bytes;

  private:
    std::size_t room_;
};

std::string whole(direction d, const std::string& utf8) {
    std::u16string text = reference::to_utf16(utf8);
    return reference::to_utf8(d == direction::forwards ? literal_chain::forwards(text)
                                                       : literal_chain::backwards(text));
}

struct streamed {
    outcome result;
    std::string bytes;
};

streamed stream(direction d, const std::string& text, std::size_t chunk, std::size_t most = 0,
                std::size_t sink_buffer = 1 << 18) {
    string_source in(text, most);
    string_sink out;
    glyconv::utf8_sink utf8(out, sink_buffer);
    outcome r = glyconv::convert_stream(d, in, utf8, chunk);
    return {r, out.bytes};
}

const char* name(direction d) {
    return d == direction::forwards ? "forwards" : "backwards";
}

// Short texts at every chunk size from one byte to the whole: each pair rule
// and each multi-byte sequence is cut at every place it can be.
TEST(Stream, EveryChunkSizeGivesTheWholeTextsResult) {
    const std::string texts[] = {
        "Matthew",
        "tth ttt tttt ttttt",
        "thththTh",
        "TTTThhhTTh",
        "tttttttth",
        "ttttttttt",
        // typed te, en and TE join as the converted letters do
        "\xD1\x82\xD1\x82\xD1\x82\xD2\xA3 \xD0\xA2\xD2\xA3 t\xD2\xA3 \xD1\x82h",
        // look-alikes, tshe and pi, two-, three- and four-byte sequences
        "\xD2\xA2\xD0\xB7\xD0\x86\xD0\x86\xD0\xBE \xD0\x8B\xCF\x80 \xC3\xA9\xE2\x82\xAC"
        "\xF0\x9F\x98\x80t\xF0\x9F\x98\x80h",
        "The quick brown fox\njumps over\r\nthe lazy dog\n",
        "",
    };
    for (direction d : {direction::forwards, direction::backwards})
        for (const std::string& text : texts) {
            std::string want = whole(d, text);
            for (std::size_t chunk = 1; chunk <= text.size() + 1; ++chunk) {
                streamed got = stream(d, text, chunk);
                ASSERT_EQ(got.result.what, outcome::done) << name(d) << " " << text;
                ASSERT_EQ(got.bytes, want) << name(d) << " chunk " << chunk << ": " << text;
            }
        }
}

// Dense texts with no blank and no line break, and runs of one letter far
// longer than a chunk, both through a source that hands over odd amounts.
TEST(Stream, LongTextsWithoutABreak) {
    const char* const pieces[] = {
        "t",        "t",        "h",        "T", "\xD1\x82",        "\xD2\xA3",
        "\xD0\xA2", "\xD0\x8B", "\xCF\x80", "x", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(3);
    std::string dense;
    while (dense.size() < 300000)
        dense += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    const std::string texts[] = {
        dense,
        std::string(100001, 't') + "h",
        std::string(100000, 't') + "h",
        std::string(100001, 't'),
        "T" + std::string(99999, 'h'),
        std::string(50000, 'T') + "h",
    };
    const std::size_t chunks[] = {1, 2, 3, 7, 4093, glyconv::default_chunk};
    for (direction d : {direction::forwards, direction::backwards})
        for (std::size_t t = 0; t < sizeof texts / sizeof *texts; ++t) {
            std::string want = whole(d, texts[t]);
            for (std::size_t chunk : chunks)
                for (std::size_t most : {std::size_t{0}, std::size_t{5}}) {
                    streamed got = stream(d, texts[t], chunk, most, 64);
                    ASSERT_EQ(got.result.what, outcome::done);
                    ASSERT_TRUE(got.bytes == want)
                        << name(d) << " text " << t << " chunk " << chunk << " reads " << most;
                }
        }
}

// Ill-formed input is found at its offset in the whole stream, whatever the
// chunk size, and what was written before it is the start of the result.
TEST(Stream, IllFormedInputAtItsOffset) {
    struct test_case {
        std::string text;
        std::size_t offset;
    };
    const test_case cases[] = {
        {"tttth\xFFtt", 5},
        {"Th\xD0\xB7\xE2\x82", 4},           // cut short by the end
        {"\xD2\xA2\xD0\xB7\xE0\x80\x80", 4}, // overlong
        {"tt\xED\xA0\x80", 2},               // an encoded surrogate
        {"\xF0\x9F\x98\x80\xF0\x9F\x98", 4},
        {"\x80", 0},
    };
    for (direction d : {direction::forwards, direction::backwards})
        for (const test_case& c : cases)
            for (std::size_t chunk = 1; chunk <= c.text.size() + 1; ++chunk) {
                streamed got = stream(d, c.text, chunk);
                ASSERT_EQ(got.result.what, outcome::bad_utf8);
                EXPECT_EQ(got.result.offset, c.offset) << c.text << " chunk " << chunk;
                std::string before = whole(d, c.text.substr(0, c.offset));
                EXPECT_EQ(got.bytes, before.substr(0, got.bytes.size()));
            }
}

TEST(Stream, InvalidByteInALateChunk) {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "Matthew tth\xD0\x8B";
    const std::size_t offset = text.size() - 7;
    text[offset] = '\xFE';
    for (direction d : {direction::forwards, direction::backwards}) {
        const std::size_t chunk = 4096;
        streamed got = stream(d, text, chunk);
        ASSERT_EQ(got.result.what, outcome::bad_utf8);
        EXPECT_EQ(got.result.offset, offset);
        std::string before = whole(d, text.substr(0, offset));
        // Every chunk before the bad one went out, short of the few bytes
        // held back for the next.
        EXPECT_GE(got.bytes.size() + 3 * chunk, before.size()) << name(d);
        EXPECT_LT(got.bytes.size(), before.size());
        EXPECT_TRUE(got.bytes == before.substr(0, got.bytes.size())) << name(d);
    }
}

TEST(Stream, ReadAndWriteFailuresStopTheStream) {
    const std::string text(100000, 't');
    {
        string_source in(text, 0, 50000);
        string_sink out;
        glyconv::utf8_sink utf8(out);
        outcome r = glyconv::convert_stream(direction::forwards, in, utf8, 1000);
        EXPECT_EQ(r.what, outcome::read_failed);
        EXPECT_EQ(out.bytes, whole(direction::forwards, text).substr(0, out.bytes.size()));
        EXPECT_FALSE(out.bytes.empty());
    }
    {
        string_source in(text);
        string_sink out(100);
        glyconv::utf8_sink utf8(out, 64);
        outcome r = glyconv::convert_stream(direction::forwards, in, utf8, 1000);
        EXPECT_EQ(r.what, outcome::write_failed);
        EXPECT_EQ(in.at_, 1000u); // nothing more was read
    }
}

// Text from a console arrives as UTF-16, in as many reads as it likes; a
// pair cut by a read waits for its second half.
TEST(Stream, UnitSourceAndUnpairedSurrogates) {
    struct test_case {
        std::u16string text;
        outcome::kind what;
        std::uint64_t offset;
    };
    const test_case cases[] = {
        {u"Matthew \xD83D\xDE00th\xD83D\xDE00", outcome::done, 0},
        {u"tt\xD83D", outcome::unpaired_surrogate, 2},
        {u"ab\xDE00t", outcome::unpaired_surrogate, 2},
        {u"\xD83Dx", outcome::unpaired_surrogate, 0},
        {u"\xD83D\xDE00\xD83D\xD83D\xDE00", outcome::unpaired_surrogate, 2},
    };
    for (direction d : {direction::forwards, direction::backwards})
        for (const test_case& c : cases)
            for (std::size_t most = 1; most <= c.text.size(); ++most)
                for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
                    unit_string_source in(c.text, most);
                    string_sink out;
                    glyconv::utf8_sink utf8(out);
                    outcome r = glyconv::convert_stream(d, in, utf8, chunk);
                    ASSERT_EQ(r.what, c.what) << most << " " << chunk;
                    if (c.what == outcome::done) {
                        std::u16string want = d == direction::forwards
                                                  ? literal_chain::forwards(c.text)
                                                  : literal_chain::backwards(c.text);
                        EXPECT_EQ(out.bytes, reference::to_utf8(want));
                    } else {
                        EXPECT_EQ(r.offset, c.offset) << most << " " << chunk;
                    }
                }
}

// A pair cut by the sink's buffer is written whole.
TEST(Stream, Utf8SinkKeepsPairsTogether) {
    std::u16string text;
    for (int i = 0; i < 50; ++i)
        text += u"a\xD83D\xDE00";
    for (std::size_t buffer : {1, 6, 7, 8, 9, 64}) {
        string_sink out;
        glyconv::utf8_sink utf8(out, buffer);
        ASSERT_TRUE(utf8.write(text.data(), text.size()));
        EXPECT_EQ(out.bytes, reference::to_utf8(text)) << buffer;
    }
}

// The bytes of text in an encoding, with its mark for UTF-16.
std::string encoded(glyconv::encoding e, const std::u16string& text) {
    if (e == glyconv::encoding::utf8)
        return reference::to_utf8(text);
    const bool big = e == glyconv::encoding::utf16be;
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        bytes += big ? high : low;
        bytes += big ? low : high;
    }
    return bytes;
}

const glyconv::encoding utf16_encodings[] = {glyconv::encoding::utf16le,
                                             glyconv::encoding::utf16be};

// Only FF FE and FE FF at the very start are a mark; any other first bytes
// are handed over again, whatever the reads' sizes.
TEST(MarkedSource, FindsTheMarkAndGivesBackEverythingElse) {
    struct test_case {
        std::string bytes;
        glyconv::encoding found;
        std::string rest;
    };
    using glyconv::encoding;
    using namespace std::string_literals;
    const test_case cases[] = {
        {""s, encoding::utf8, ""s},
        {"\xFF"s, encoding::utf8, "\xFF"s},
        {"\xFE"s, encoding::utf8, "\xFE"s},
        {"\xFF\xFE"s, encoding::utf16le, ""s},
        {"\xFE\xFF"s, encoding::utf16be, ""s},
        {"\xFF\xFEh\0"s, encoding::utf16le, "h\0"s},
        {"\xFE\xFF\0h"s, encoding::utf16be, "\0h"s},
        {"\xFE\xFE\x61\x62"s, encoding::utf8, "\xFE\xFE\x61\x62"s},
        {"\xFF\xFF"s, encoding::utf8, "\xFF\xFF"s},
        {"a\xFF\xFE"s, encoding::utf8, "a\xFF\xFE"s},
        {"\0\xFF\xFE"s, encoding::utf8, "\0\xFF\xFE"s},
        {"\xEF\xBB\xBFx"s, encoding::utf8, "\xEF\xBB\xBFx"s}, // UTF-8's mark stays text
        {"Matthew"s, encoding::utf8, "Matthew"s},
    };
    for (const test_case& c : cases)
        for (std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            string_source bytes(c.bytes, most);
            glyconv::marked_source in(bytes);
            ASSERT_TRUE(in.read_mark());
            EXPECT_EQ(in.found(), c.found) << c.bytes << " reads " << most;
            std::string rest;
            char piece[5];
            for (std::ptrdiff_t got; (got = in.read(piece, sizeof piece)) > 0;)
                rest.append(piece, static_cast<std::size_t>(got));
            EXPECT_EQ(rest, c.rest) << c.bytes << " reads " << most;
        }
    string_source failing("\xFF\xFE", 0, 0);
    glyconv::marked_source in(failing);
    EXPECT_FALSE(in.read_mark());
}

// UTF-16 in either byte order converts as the same text in UTF-8 does,
// through reads that cut units and pairs at every byte.
TEST(MarkedSource, Utf16ConvertsAsItsText) {
    const std::u16string texts[] = {
        u"Matthew",
        u"tth ttt tttt\r\n",
        u"\x0442\x0442\x04A3 \x0422h \x040B\x03C0",
        u"a\xD83D\xDE00t\xD83D\xDE00h\xD83D\xDE00",
        u"",
        std::u16string(1000, u't') + u"h",
    };
    for (glyconv::encoding e : utf16_encodings)
        for (const std::u16string& text : texts) {
            const std::string bytes = encoded(e, text);
            for (direction d : {direction::forwards, direction::backwards}) {
                const std::string want = whole(d, reference::to_utf8(text));
                for (std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
                    for (std::size_t chunk :
                         {std::size_t{1}, std::size_t{2}, std::size_t{7}, glyconv::default_chunk}) {
                        string_source raw(bytes, most);
                        glyconv::marked_source in(raw);
                        ASSERT_TRUE(in.read_mark());
                        ASSERT_EQ(in.found(), e);
                        string_sink out;
                        glyconv::utf8_sink utf8(out);
                        outcome r = glyconv::convert_stream(d, in, utf8, chunk);
                        ASSERT_EQ(r.what, outcome::done);
                        ASSERT_TRUE(out.bytes == want)
                            << name(d) << " reads " << most << " chunk " << chunk;
                    }
            }
        }
}

// A surrogate without its partner, or half a unit at the end, is found at
// its byte offset in the file, the mark counted; what went out before it is
// the start of the result.
TEST(MarkedSource, Utf16FaultsAtTheirByteOffsets) {
    struct test_case {
        std::u16string text;
        bool odd; // one byte more at the end
        outcome::kind what;
        std::uint64_t offset;
    };
    const test_case cases[] = {
        {u"tt\xD83D", false, outcome::bad_utf16, 6},
        {u"ab\xDE00t", false, outcome::bad_utf16, 6},
        {u"\xD83Dx", false, outcome::bad_utf16, 2},
        {u"\xD83D\xDE00\xD83D\xD83D\xDE00", false, outcome::bad_utf16, 6},
        {u"", true, outcome::odd_utf16, 2},
        {u"Matthew", true, outcome::odd_utf16, 16},
        {u"t\xD83D", true, outcome::odd_utf16, 6},
    };
    for (glyconv::encoding e : utf16_encodings)
        for (const test_case& c : cases) {
            std::string bytes = encoded(e, c.text);
            if (c.odd)
                bytes += 'h';
            for (std::size_t most = 1; most <= bytes.size(); ++most)
                for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
                    string_source raw(bytes, most);
                    glyconv::marked_source in(raw);
                    ASSERT_TRUE(in.read_mark());
                    string_sink out;
                    glyconv::utf8_sink utf8(out);
                    outcome r = glyconv::convert_stream(direction::forwards, in, utf8, chunk);
                    ASSERT_EQ(r.what, c.what) << most << " " << chunk;
                    EXPECT_EQ(r.offset, c.offset) << most << " " << chunk;
                    const std::size_t before = (c.offset - 2) / 2;
                    const std::string want =
                        whole(direction::forwards, reference::to_utf8(c.text.substr(0, before)));
                    EXPECT_EQ(out.bytes, want.substr(0, out.bytes.size())) << most << " " << chunk;
                }
        }
}

// The text sink writes the encoding it is started in, the mark first, and
// the same bytes whatever its buffer; unstarted, it writes UTF-8.
TEST(TextSink, WritesTheEncodingItIsStartedIn) {
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"a\xD83D\xDE00\x0442";
    using glyconv::encoding;
    for (encoding e : {encoding::utf8, encoding::utf16le, encoding::utf16be})
        for (std::size_t buffer : {1, 2, 3, 8, 64, 1 << 16}) {
            string_sink out;
            glyconv::text_sink sink(out, buffer);
            ASSERT_TRUE(sink.start(e));
            ASSERT_TRUE(sink.write(text.data(), 7));
            ASSERT_TRUE(sink.write(text.data() + 7, text.size() - 7));
            EXPECT_TRUE(out.bytes == encoded(e, text)) << static_cast<int>(e) << " " << buffer;
        }
    string_sink out;
    glyconv::text_sink sink(out);
    ASSERT_TRUE(sink.write(text.data(), text.size()));
    EXPECT_EQ(out.bytes, reference::to_utf8(text));
}

// A sink that cannot write says why, in the words of what it writes to.
TEST(TextSink, AFailedWriteKeepsItsReason) {
    for (glyconv::encoding e : {glyconv::encoding::utf8, glyconv::encoding::utf16le}) {
        string_sink out(3);
        glyconv::text_sink sink(out, 2);
        EXPECT_TRUE(sink.start(e));
        EXPECT_FALSE(sink.write(u"Matthew", 7));
        EXPECT_EQ(sink.why(), "No space left on device");
    }
}

} // namespace

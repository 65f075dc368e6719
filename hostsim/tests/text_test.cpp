/*
 * Pins the conversions between UTF-8 and UTF-16 and the ASCII-only case comparison. Sound text
 * must survive a round trip, while faults in either direction become U+FFFD without ending the
 * conversion.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, RoundTrip) {
    const std::u16string texts[] = {
        u"",
        u"plain ASCII",
        u"\u041C\u0430\u0442\u040B\u0437\u03C9", // the converted "Matthew"
        u"\u00E9\u20AC",                         // two- and three-byte forms
        u"\U0001F600 beyond the BMP",
    };
    for (const auto& t : texts)
        EXPECT_EQ(hostsim::from_utf8(hostsim::to_utf8(t)), t);
    // Fixed bytes are checked too, since a round trip would also pass if both directions shared a
    // mistake.
    EXPECT_EQ(hostsim::to_utf8(u"\u041C"), "\xD0\x9C");
    EXPECT_EQ(hostsim::to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

// A broken sequence gives one mark and the byte that interrupts it is kept, so E2 82 "z" becomes
// one mark and "z".
TEST(Utf8, MalformedBecomesReplacement) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz"},         // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},   // overlong lead bytes are never valid
        {"\xE0\x80\xAF", u"\uFFFD"},     // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD"},     // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},         // cut off at the end
        {"\xE2\x82z", u"\uFFFDz"},       // interrupted
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(hostsim::from_utf8(c.bytes), c.text);
    }
}

TEST(Utf8, UnpairedSurrogateIsWrittenAsReplacement) {
    EXPECT_EQ(hostsim::to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(hostsim::to_utf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(EqualsAsciiNocase, OnlyAsciiLettersFold) {
    EXPECT_TRUE(hostsim::equals_ascii_nocase(u"/NICK", u"/nick"));
    EXPECT_FALSE(hostsim::equals_ascii_nocase(u"/nick ", u"/nick"));
    EXPECT_FALSE(hostsim::equals_ascii_nocase(u"\u00C9", u"\u00E9"));
    // These two differ by 0x20, just like a letter's two cases, so folding by that bit alone would
    // wrongly match them.
    EXPECT_FALSE(hostsim::equals_ascii_nocase(u"[", u"{"));
}

} // namespace

// The command line that other scripts call the simulator with.
#include "options.h"
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hostsim::mode;

// Lets the tables below use plain literals while the parser gets the UTF-16 words it takes. An
// empty list gives an empty vector, which stands for a call without arguments.
std::vector<std::u16string> words(std::initializer_list<const char*> list) {
    std::vector<std::u16string> out;
    for (const char* w : list)
        out.push_back(hostsim::from_utf8(w));
    return out;
}

// The way back for the parsed lines, so that a mismatch is printed as readable text.
std::vector<std::string> utf8(const std::vector<std::u16string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(hostsim::to_utf8(l));
    return out;
}

// Each block parses one command line. `parsed` is asserted before it is dereferenced, since a
// refused command line leaves it empty and gives its reason in `error`, which is printed on
// failure.
TEST(Options, Accepted) {
    {
        const auto r = hostsim::parse_options(
            words({"setup", "--hive", "hkcu", "--plugin-dir", "C:\\Host\\Plugins"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_EQ(r.parsed->what, mode::setup);
        // The hive is normalised to its short upper-case name, so later code meets one spelling:
        // "hkcu" becomes "HKCU", and the long name in the next block becomes "HKLM".
        EXPECT_EQ(hostsim::to_utf8(r.parsed->hive), "HKCU");
        EXPECT_EQ(hostsim::to_utf8(r.parsed->plugin_dir), "C:\\Host\\Plugins");
    }
    {
        const auto r = hostsim::parse_options(
            words({"setup", "--plugin-dir", "", "--hive", "HKEY_LOCAL_MACHINE"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_EQ(hostsim::to_utf8(r.parsed->hive), "HKLM");
        // An empty value is accepted for --plugin-dir, while leaving the option out is refused;
        // the two must stay distinct. The options may also come in either order.
        EXPECT_TRUE(r.parsed->plugin_dir.empty());
    }
    {
        const auto r = hostsim::parse_options(words({"list"}));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.parsed->what, mode::list);
    }
    {
        const auto r = hostsim::parse_options(words({"run"}));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.parsed->what, mode::run);
        // Without lines on the command line, "run" takes them from standard input.
        EXPECT_TRUE(r.parsed->read_stdin);
        // The default nickname must not be empty, just as an empty --nick is refused.
        EXPECT_FALSE(r.parsed->nick.empty());
    }
    {
        // Lines start at the first word that is not an option; later words
        // that look like options are lines too.
        const auto r = hostsim::parse_options(
            words({"run", "--nick", "Matthew", "/xglynick Hello", "--nick", "plain"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_EQ(hostsim::to_utf8(r.parsed->nick), "Matthew");
        EXPECT_FALSE(r.parsed->read_stdin);
        // The second "--nick" comes after the first line, so it is kept as text and not refused as
        // an option given twice.
        EXPECT_EQ(utf8(r.parsed->lines),
                  (std::vector<std::string>{"/xglynick Hello", "--nick", "plain"}));
    }
    {
        // "--" ends the options and is itself dropped. Without it, a line that starts with a dash
        // would be taken for an unknown option.
        const auto r = hostsim::parse_options(words({"run", "--", "-dash line"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_EQ(utf8(r.parsed->lines), (std::vector<std::string>{"-dash line"}));
    }
    {
        // Everything after --then is a line. The second "--count" is therefore neither a repeated
        // option nor followed by a value that has to be a number.
        const auto r = hostsim::parse_options(
            words({"listen", "--seconds", "120", "--count", "1", "--nick", "Matthew", "--then",
                   "/xglynick a", "--count", "/xgly b"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_EQ(r.parsed->what, mode::listen);
        EXPECT_EQ(r.parsed->seconds, 120u);
        // The count is optional, so its presence is asserted before its value is read.
        ASSERT_TRUE(r.parsed->count);
        EXPECT_EQ(*r.parsed->count, 1u);
        EXPECT_EQ(hostsim::to_utf8(r.parsed->nick), "Matthew");
        EXPECT_EQ(utf8(r.parsed->lines),
                  (std::vector<std::string>{"/xglynick a", "--count", "/xgly b"}));
        EXPECT_FALSE(r.parsed->read_stdin);
    }
    {
        // --again is accepted here because --then lines follow; the same option without them is
        // among the refused cases.
        const auto r = hostsim::parse_options(
            words({"listen", "--seconds", "60", "--again", "2", "--count", "1", "--then", "/a"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        ASSERT_TRUE(r.parsed->again);
        EXPECT_EQ(*r.parsed->again, 2u);
        ASSERT_TRUE(r.parsed->count);
        EXPECT_EQ(*r.parsed->count, 1u);
    }
    {
        // Zero seconds is valid, while -1 is refused. A count or repeat that was not given stays
        // unset, which is not the same as a value of 0.
        const auto r = hostsim::parse_options(words({"listen", "--seconds", "0"}));
        ASSERT_TRUE(r.parsed) << hostsim::to_utf8(r.error);
        EXPECT_FALSE(r.parsed->count);
        EXPECT_FALSE(r.parsed->again);
        EXPECT_TRUE(r.parsed->lines.empty());
    }
    // Help wins over the other checks: "listen --help" is accepted although the required --seconds
    // is missing, and help is also found after another option and its value.
    for (auto help : {words({"--help"}), words({"-h"}), words({"help"}), words({"/?"}),
                      words({"listen", "--help"}), words({"run", "--nick", "x", "--help"})}) {
        const auto r = hostsim::parse_options(help);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.parsed->what, mode::help);
    }
}

TEST(Options, Refused) {
    const struct {
        // Words after the program name; the first is the subcommand. A stray word is refused for
        // "list", and for "listen" unless it follows --then, whereas "run" would take it as a
        // line.
        std::vector<std::u16string> args;
        // Matching only a piece leaves the wording free but still proves that the intended check
        // refused the line. Numbers that are too large must give the same message as non-numbers,
        // even 99999999999999999999, which does not fit in 64 bits and must not wrap to a small
        // value.
        const char* says; // a piece of the message
    } cases[] = {
        {words({}), "no subcommand"},
        {words({"install"}), "unknown subcommand"},
        {words({"setup", "--plugin-dir", "C:\\x"}), "--hive"},
        {words({"setup", "--hive", "HKCU"}), "--plugin-dir"},
        {words({"setup", "--hive", "HKCR", "--plugin-dir", "x"}), "HKLM or HKCU"},
        {words({"setup", "--hive", "HKCU", "--hive", "HKLM", "--plugin-dir", "x"}), "twice"},
        {words({"setup", "--hive"}), "needs a value"},
        {words({"run", "--nick", "a", "--nick", "b"}), "twice"},
        {words({"run", "--nick", ""}), "not empty"},
        {words({"list", "--nick", "x"}), "does not belong"},
        {words({"list", "extra"}), "unknown option"},
        {words({"run", "--seconds", "3"}), "does not belong"},
        {words({"run", "--bogus"}), "unknown option"},
        {words({"listen"}), "--seconds"},
        {words({"listen", "--seconds", "-1"}), "whole number"},
        {words({"listen", "--seconds", "ten"}), "whole number"},
        {words({"listen", "--seconds", ""}), "whole number"},
        {words({"listen", "--seconds", "4000001"}), "whole number"},
        {words({"listen", "--seconds", "99999999999999999999"}), "whole number"},
        {words({"listen", "--seconds", "1", "--count", "x"}), "whole number"},
        {words({"listen", "--seconds", "1", "/xgly"}), "unknown option"},
        {words({"listen", "--seconds", "1", "--again", "1"}), "--then lines"},
        {words({"listen", "--seconds", "1", "--again", "x", "--then", "/a"}), "--again must be"},
        {words({"run", "--again", "1"}), "does not belong"},
    };
    for (const auto& c : cases) {
        // The joined words label the failing row, as the rows have no names.
        std::string joined;
        for (const auto& a : c.args)
            joined += hostsim::to_utf8(a) + " ";
        SCOPED_TRACE(joined);
        const auto r = hostsim::parse_options(c.args);
        EXPECT_FALSE(r.parsed);
        EXPECT_NE(hostsim::to_utf8(r.error).find(c.says), std::string::npos)
            << hostsim::to_utf8(r.error);
    }
}

// The usage text also documents the output lines, so their formats are pinned here together with
// the subcommands and options. A change to one of these pieces has to be made in this list too.
TEST(Options, UsageNamesEverySubcommandAndOption) {
    const std::string usage = hostsim::usage_text();
    for (const char* piece :
         {"hostsim setup --hive HKLM|HKCU --plugin-dir DIR", "hostsim list",
          "hostsim run [--nick NAME] [--] [LINE...]",
          "hostsim listen --seconds N [--count K] [--again M] [--nick NAME]", "[--then LINE...]",
          "--help", "released", "gone: <display name> (<progid>): no longer registered",
          "nick: <old> -> <new>", "send: <text>", "error: <progid>: 0x",
          "plugin: <display name> (<progid>): <plugin name>, <n> commands, <k> tags",
          "command <i>: <name> | /<value> | <help>", "listening", "message <j>: wParam="})
        EXPECT_NE(usage.find(piece), std::string::npos) << piece;
}

} // namespace

// The host's handling of typed lines, with a table-driven stand-in for the
// plug-ins: each fake command word maps to a result computed from its
// argument, the way a plug-in's ParseCommand answers.
#include "command_runner.h"
#include "text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using hostsim::command_line;
using hostsim::command_runner;
using hostsim::offer_answer;

std::string utf8(const std::u16string& s) {
    return hostsim::to_utf8(s);
}

// A plug-in that knows a few words. "/echo" answers its argument, "/upper" a
// "/nick" line with its argument in capitals, "/replace" a chained line with
// the nickname tag, "/loop" itself, "/empty" nothing, "/tagonly" just the tag.
offer_answer fake_plugin(const command_line& c) {
    // The argument comes back untouched, so "/echo Hi there" ends as the sent text "Hi there".
    if (c.word == u"/echo")
        return {true, u"Fake", c.arg};
    if (c.word == u"/upper") {
        std::u16string up = c.arg;
        // Only the letters a to z are changed; other characters, such as blanks or accented
        // letters, pass as they are.
        for (auto& ch : up)
            if (ch >= u'a' && ch <= u'z')
                ch = static_cast<char16_t>(ch - u'a' + u'A');
        // The result starts with a command, so the runner takes it as a further line. "/nick" is
        // the host's own word, so this line never comes back here.
        return {true, u"Fake", u"/nick " + up};
    }
    // The tag is returned literally. The runner puts the current nickname in its place before
    // following the chain, so with the nickname "Matthew" the next call here sees the argument
    // "Matthew" and not "(!NP)".
    if (c.word == u"/replace")
        return {true, u"Fake", u"/upper (!NP)"};
    // The argument is ignored and the answer is again "/loop", so this chain has no end of its own
    // and only the runner's limit can stop it.
    if (c.word == u"/loop")
        return {true, u"Fake", u"/loop again"};
    if (c.word == u"/empty")
        return {true, u"Fake", u""};
    if (c.word == u"/tagonly")
        return {true, u"Fake", u"[(!NP)]"};
    // An empty answer means that the word was not taken; the runner then reports "unhandled: " and
    // the word.
    return {};
}

// One typed line given to a fresh runner. `out` is the whole expected output in order, and
// `final_nick` is the nickname once the chain has ended.
struct run_case {
    const char* name;
    std::u16string nick;
    std::u16string typed;
    std::vector<std::string> out; // UTF-8, for readable failures
    bool ok;
    std::u16string final_nick;
};

// Each row compares the complete output, so an extra line, a missing line or a changed order fails
// as surely as a wrong text.
TEST(CommandRunner, TypedLines) {
    const run_case cases[] = {
        {"plain text is sent",
         u"Me",
         u"hello there",
         {"> hello there", "send: hello there"},
         true,
         u"Me"},
        {"unknown command reaches no plug-in result",
         u"Me",
         u"/nosuch some text",
         {"> /nosuch some text", "unhandled: /nosuch"},
         true,
         u"Me"},
        {"a result that is text is sent",
         u"Me",
         u"/echo Hi there",
         {"> /echo Hi there", "result: Fake: Hi there", "send: Hi there"},
         true,
         u"Me"},
        {"an empty result sends nothing",
         u"Me",
         u"/empty",
         {"> /empty", "result: Fake: ", "send:"},
         true,
         u"Me"},
        {"the nickname tag is replaced and the chain followed to /nick",
         u"Matthew",
         u"/replace",
         {"> /replace", "result: Fake: /upper (!NP)", "> /upper Matthew",
          "result: Fake: /nick MATTHEW", "> /nick MATTHEW", "nick: Matthew -> MATTHEW"},
         true,
         u"MATTHEW"},
        {"a nickname holding the tag is not expanded again",
         u"a(!NP)b",
         u"/tagonly",
         {"> /tagonly", "result: Fake: [(!NP)]", "send: [a(!NP)b]"},
         true,
         u"a(!NP)b"},
        {"/nick in any case is the host's own command",
         u"Me",
         u"/NiCk New Name",
         {"> /NiCk New Name", "nick: Me -> New Name"},
         true,
         u"New Name"},
        {"an empty nickname is refused",
         u"Me",
         u"/nick",
         {"> /nick", "nick: Me (unchanged: empty nickname)"},
         true,
         u"Me"},
        {"a word that only starts like /nick goes to the plug-ins",
         u"Me",
         u"/nickname x",
         {"> /nickname x", "unhandled: /nickname"},
         true,
         u"Me"},
        {"an empty line does nothing", u"Me", u"", {}, true, u"Me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the output and the runner are made anew for each row; otherwise a nickname set by
        // one row, such as "MATTHEW", would leak into the next.
        std::vector<std::string> out, err;
        command_runner runner(
            c.nick, fake_plugin, [&](const std::u16string& l) { out.push_back(utf8(l)); },
            [&](const std::u16string& l) { err.push_back(utf8(l)); });
        EXPECT_EQ(runner.run(c.typed), c.ok);
        EXPECT_EQ(out, c.out);
        // No row may write to the error output: an unhandled word and a refused nickname are
        // reported on the normal output, and the run still counts as successful.
        EXPECT_TRUE(err.empty());
        EXPECT_EQ(utf8(runner.nick()), utf8(c.final_nick));
    }
}

// The tag must take the nickname of the moment and not the one given to the constructor: after
// "/nick Bob", "/replace" leads to "/upper Bob" and then to "/nick BOB".
TEST(CommandRunner, NicknameCarriesOverBetweenLines) {
    std::vector<std::string> out;
    command_runner runner(
        u"Matthew", fake_plugin, [&](const std::u16string& l) { out.push_back(utf8(l)); },
        [](const std::u16string&) {});
    // The second line depends on the nickname set by this one, so a failure here ends the test.
    ASSERT_TRUE(runner.run(u"/nick Bob"));
    ASSERT_TRUE(runner.run(u"/replace"));
    EXPECT_EQ(out.back(), "nick: Bob -> BOB");
    EXPECT_EQ(utf8(runner.nick()), "BOB");
}

TEST(CommandRunner, ChainThatKeepsReturningIsStopped) {
    std::vector<std::string> out, err;
    // Counted in a wrapper around the fake plug-in, to show how many lines were really offered and
    // not just what was printed.
    int offers = 0;
    command_runner runner(
        u"Me",
        [&](const command_line& c) {
            ++offers;
            return fake_plugin(c);
        },
        [&](const std::u16string& l) { out.push_back(utf8(l)); },
        [&](const std::u16string& l) { err.push_back(utf8(l)); });
    EXPECT_FALSE(runner.run(u"/loop"));
    // The typed line and max_chain lines from results, and not one more.
    EXPECT_EQ(offers, command_runner::max_chain + 1);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was written.
    // The size check on `err` guards err[0] in the same way.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "stopped: more than 8 commands chained from /loop");
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("/loop"), std::string::npos);

    // The runner stays usable for the next typed line.
    out.clear();
    // The chain limit applies to each typed line separately, so the stopped chain must not count
    // against this one. The output was cleared first, so the last line can only come from this
    // run.
    EXPECT_TRUE(runner.run(u"/echo ok"));
    EXPECT_EQ(out.back(), "send: ok");
}

TEST(CommandRunner, LongestSoundChainIsNotStopped) {
    // A chain of exactly max_chain result lines still runs to its end.
    int left = command_runner::max_chain;
    std::vector<std::string> out;
    command_runner runner(
        u"Me",
        [&](const command_line&) {
            // With max_chain at 8, the first seven offers see `left` from 8 down to 2 and answer
            // "/again"; the eighth sees 1 and answers "/nick Done". That makes eight result lines,
            // the last of them run by the host itself.
            return offer_answer{true, u"Fake", left-- > 1 ? u"/again" : u"/nick Done"};
        },
        [&](const std::u16string& l) { out.push_back(utf8(l)); }, [](const std::u16string&) {});
    EXPECT_TRUE(runner.run(u"/again"));
    EXPECT_EQ(out.back(), "nick: Me -> Done");
}

// Only the first blank separates word and argument, and only that one is dropped: "/xgly  two
// blanks " keeps a leading and a trailing blank in its argument. Without a blank the argument is
// empty, and the word keeps its slash.
TEST(SplitCommand, WordAndArgument) {
    const struct {
        std::u16string line, word, arg;
    } cases[] = {
        {u"/xgly", u"/xgly", u""},          {u"/xgly ", u"/xgly", u""},
        {u"/xgly text", u"/xgly", u"text"}, {u"/xgly  two blanks ", u"/xgly", u" two blanks "},
        {u"/xgly a\tb", u"/xgly", u"a\tb"}, {u"/", u"/", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.line));
        const auto split = hostsim::split_command(c.line);
        EXPECT_EQ(utf8(split.word), utf8(c.word));
        EXPECT_EQ(utf8(split.arg), utf8(c.arg));
    }
}

// The tag is matched exactly, including its case, and an unfinished tag stays as text. An empty
// nickname removes the tag.
TEST(ReplaceNickTag, EveryOccurrence) {
    const struct {
        std::u16string text, nick, expected;
    } cases[] = {
        {u"/xglyforwards (!NP)", u"Matthew", u"/xglyforwards Matthew"},
        {u"(!NP)(!NP)", u"ab", u"abab"},
        {u"no tag", u"x", u"no tag"},
        {u"(!np) is not the tag", u"x", u"(!np) is not the tag"},
        {u"(!NP", u"x", u"(!NP"},
        {u"(!NP)", u"", u""},
        {u"", u"x", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(utf8(hostsim::replace_nick_tag(c.text, c.nick)), utf8(c.expected));
    }
}

} // namespace

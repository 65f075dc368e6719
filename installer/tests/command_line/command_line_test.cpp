#include "flows/command_line.h"
#include "platform/exit_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves the trace texts only. A character outside ASCII becomes "?", so the row with U+017F is
// traced as "[/?]", just like the row for the real "/?" switch.
std::string narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A command line as the trace shows it: each argument in brackets, so that an
// empty one and one with blanks can be told apart.
std::string bracketed(const std::vector<std::wstring>& args) {
    std::string joined;
    for (const auto& w : args)
        joined += "[" + narrow(w) + "]";
    return joined;
}

TEST(CommandLine, Switches) {
    using a = installer_action;
    const struct {
        std::vector<std::wstring> args;
        installer_action action;
        bool silent;
        std::wstring unknown;
    } cases[] = {
        {{}, a::install, false, L""},
        {{L"/S"}, a::install, true, L""},
        {{L"/s"}, a::install, true, L""},
        {{L"-S"}, a::install, true, L""},
        {{L"/S", L"-s"}, a::install, true, L""},
        {{L"/uninstall"}, a::uninstall, false, L""},
        {{L"-UnInstall"}, a::uninstall, false, L""},
        {{L"/UNINSTALL", L"/S"}, a::uninstall, true, L""},
        {{L"-s", L"/uninstall"}, a::uninstall, true, L""},
        {{L"/?"}, a::usage, false, L""},
        {{L"-?"}, a::usage, false, L""},
        {{L"/uninstall", L"/?"}, a::usage, false, L""},
        {{L"/?", L"/S"}, a::usage, true, L""},
        // Anything else asks for the usage box, naming the first one.
        {{L"/x"}, a::usage, false, L"/x"},
        {{L"/S", L"/x", L"/y"}, a::usage, true, L"/x"},
        {{L"/?", L"-bogus"}, a::usage, false, L"-bogus"},
        {{L"/uninstall", L"/sx"}, a::usage, false, L"/sx"},
        {{L"uninstall"}, a::usage, false, L"uninstall"},
        {{L"--uninstall"}, a::usage, false, L"--uninstall"},
        {{L"/uninstal"}, a::usage, false, L"/uninstal"},
        {{L"/uninstalls"}, a::usage, false, L"/uninstalls"},
        {{L"/"}, a::usage, false, L"/"},
        {{L"/S x"}, a::usage, false, L"/S x"},
        {{L""}, a::usage, false, L"\"\""},
        // Only ASCII letters fold: LATIN SMALL LETTER LONG S and LATIN
        // CAPITAL LETTER I WITH DOT ABOVE fold to "s" and "i" in some
        // locales, and are still no switch of ours.
        {{L"/\u017F"}, a::usage, false, L"/\u017F"},
        {{L"/UN\u0130NSTALL"}, a::usage, false, L"/UN\u0130NSTALL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.args));
        const installer_options o = parse_command_line(c.args);
        EXPECT_EQ(o.action, c.action);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_EQ(o.unknown, c.unknown);
    }
}

TEST(CommandLine, LogTakesTheNextArgumentAsItsFile) {
    using a = installer_action;
    const struct {
        std::vector<std::wstring> args;
        installer_action action;
        bool silent;
        std::wstring log_file;
        std::wstring unknown;
    } cases[] = {
        {{L"/log", L"C:\\x.log"}, a::install, false, L"C:\\x.log", L""},
        {{L"/S", L"-LOG", L"x y.log"}, a::install, true, L"x y.log", L""},
        {{L"/uninstall", L"/log", L"r.log", L"/S"}, a::uninstall, true, L"r.log", L""},
        {{L"/log", L"a.log", L"/log", L"b.log"}, a::install, false, L"b.log", L""},
        // What looks like a switch is the next switch, and "/log" has no
        // file: no run waits at a box that a log named "/S" hid.
        {{L"/uninstall", L"/log", L"/S"}, a::usage, true, L"", L"/log"},
        {{L"/log", L"-S"}, a::usage, true, L"", L"/log"},
        {{L"/log", L"/x.log"}, a::usage, false, L"", L"/log"},
        {{L"/log", L"-"}, a::usage, false, L"", L"/log"},
        {{L"/log", L""}, a::usage, false, L"", L"/log"},
        {{L"/log", L"/?"}, a::usage, false, L"", L"/log"},
        // Without a file, "/log" is no switch of ours.
        {{L"/S", L"/log"}, a::usage, true, L"", L"/log"},
        {{L"/log=x.log"}, a::usage, false, L"", L"/log=x.log"},
        {{L"/?", L"/log", L"x.log"}, a::usage, false, L"x.log", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.args));
        const installer_options o = parse_command_line(c.args);
        EXPECT_EQ(o.action, c.action);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_EQ(o.log_file, c.log_file);
        EXPECT_EQ(o.unknown, c.unknown);
    }
}

// The box says that "/log" lacks its file, not that it is unknown; an
// unknown switch before it is still the one the box names.
TEST(CommandLine, LogWithoutAFileIsNamedSo) {
    const struct {
        std::vector<std::wstring> args;
        std::wstring unknown;
        bool needs_file;
    } cases[] = {
        {{L"/log"}, L"/log", true},
        {{L"/S", L"-LOG"}, L"-LOG", true},
        {{L"/log", L"/S"}, L"/log", true},
        {{L"/bogus", L"/log"}, L"/bogus", false},
        {{L"/log", L"/bogus"}, L"/log", true},
        {{L"/log", L"x.log", L"/bogus"}, L"/bogus", false},
        {{L"/log=x.log"}, L"/log=x.log", false},
        {{L"/relay"}, L"/relay", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bracketed(c.args));
        const installer_options o = parse_command_line(c.args);
        EXPECT_EQ(o.action, installer_action::usage);
        EXPECT_EQ(o.unknown, c.unknown);
        EXPECT_EQ(o.unknown_needs_file, c.needs_file);
    }
}

TEST(CommandLine, RelayIsARemovalThatTakesItsHandover) {
    // The hand-over comes through as one piece, commas and path included; parsing does not split
    // or check it. The switch after it is read as usual.
    installer_options o = parse_command_line({L"/relay", L"4,8,C:\\x.exe", L"/log", L"r.log"});
    EXPECT_EQ(o.action, installer_action::uninstall);
    EXPECT_EQ(o.relay, L"4,8,C:\\x.exe");
    EXPECT_EQ(o.log_file, L"r.log");
    // An empty hand-over is still one, for the relay to refuse: never an
    // installation.
    o = parse_command_line({L"/relay", L"", L"/S"});
    EXPECT_EQ(o.action, installer_action::uninstall);
    EXPECT_EQ(o.relay, L"");
    // A following switch does not leave the hand-over unset, whereas "/log" in the same place
    // would be refused.
    EXPECT_TRUE(parse_command_line({L"/relay", L"/S"}).relay);
    EXPECT_FALSE(parse_command_line({L"/S"}).relay);
    // With no argument after it there is no hand-over at all, so this is refused like an unknown
    // switch instead of starting a removal.
    o = parse_command_line({L"/relay"});
    EXPECT_EQ(o.action, installer_action::usage);
    EXPECT_EQ(o.unknown, L"/relay");
}

TEST(CommandLine, RefusalSaysWhy) {
    // The reason repeats the switch as it was typed, so "-LOG" stays in capitals with its dash,
    // and it speaks of the first refused argument only.
    const struct {
        std::vector<std::wstring> args;
        std::wstring reason;
    } cases[] = {
        {{L"/bogus", L"/x"}, L"unknown switch /bogus"},
        {{L""}, L"unknown switch \"\""},
        {{L"/log", L"/S"}, L"/log is not followed by a file name but by \"/S\""},
        {{L"/S", L"-LOG"}, L"-LOG is not followed by a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.reason));
        EXPECT_EQ(parse_command_line(c.args).unknown_reason, c.reason);
    }
}

TEST(CommandLine, SilentUsageShowsNothingAndTellsTheOutcome) {
    // A box would block the test: silent must not show one.
    EXPECT_EQ(show_usage(parse_command_line({L"/?", L"/S"})), 0);
    // Usage that was asked for counts as success, but usage shown because of a refused switch must
    // reach the caller as a failure.
    EXPECT_EQ(show_usage(parse_command_line({L"/S", L"/bogus"})), 87);
}

TEST(CommandLine, ExitCodesAreWindowsInstallers) {
    // Literal numbers on purpose: scripts and deployment tools compare these values, so changing a
    // constant has to fail here even if the installer still agrees with itself.
    EXPECT_EQ(exit_success, 0);
    EXPECT_EQ(exit_cancelled, 1602);
    EXPECT_EQ(exit_failed, 1603);
    EXPECT_EQ(exit_already_running, 1618);
    EXPECT_EQ(exit_unknown_switch, 87);
}

} // namespace

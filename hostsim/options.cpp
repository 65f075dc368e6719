/*
 * Turns the argument list into a checked options value or an error text, and holds the help text.
 * parse_options reads the subcommand first, since it decides which options are allowed, then walks
 * the options; for run and listen the remaining arguments can become typed lines. Rules about
 * required or combined options are checked after the walk, so options may come in any order. The
 * first mistake found ends the parse. Nothing here prints or acts on the options; that is left to
 * the caller.
 */
#include "options.h"

#include "text.h"

#include <set>
#include <utility>

namespace hostsim {

namespace {

// A day's worth of seconds times a thousand still fits the 32-bit
// millisecond timeouts of the wait.
constexpr unsigned long max_seconds = 4000000;

// Leaves parsed empty, which is how the caller tells an error from a result.
parse_result fail(std::u16string message) {
    return {std::nullopt, std::move(message)};
}

// Accepts decimal digits only: no sign, blank or hex prefix. Ten digits give at most 9999999999,
// which fits the 64-bit value, so the sum cannot overflow, and the check against max comes before
// narrowing to 32 bits. With max 4000000, "0030" gives 30, while "4000001" and the eleven-digit
// "00000000001" are refused.
std::optional<unsigned long> parse_number(const std::u16string& text, unsigned long max) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    unsigned long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (value > max)
        return std::nullopt;
    return static_cast<unsigned long>(value);
}

// The match is exact, including case. It is tried where a subcommand or an option may stand, but
// not on an option's value.
bool is_help(const std::u16string& a) {
    return a == u"--help" || a == u"-h" || a == u"/?" || a == u"help";
}

} // namespace

parse_result parse_options(const std::vector<std::u16string>& args) {
    if (args.empty())
        return fail(u"no subcommand given (try hostsim --help)");
    options o;
    const std::u16string& sub = args[0];
    if (is_help(sub)) {
        o.what = mode::help;
        return {o, {}};
    }
    if (sub == u"setup")
        o.what = mode::setup;
    else if (sub == u"list")
        o.what = mode::list;
    else if (sub == u"run")
        o.what = mode::run;
    else if (sub == u"listen")
        o.what = mode::listen;
    else
        return fail(u"unknown subcommand \"" + sub + u"\" (try hostsim --help)");

    // Serves twice: it refuses a repeated option, and after the loop it tells a missing option
    // from one given an empty or zero value.
    std::set<std::u16string> seen;
    std::size_t i = 1;
    // i stands on an option at the top of each pass and steps over its value inside. Afterwards it
    // marks the first typed line, or equals args.size() when there is none.
    for (; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        // Tested before the LINE rule below, so "run help" shows the help while "run -- help" runs
        // the line. A mistake further left is reported first.
        if (is_help(a)) {
            o.what = mode::help;
            return {o, {}};
        }
        // An empty argument counts as a LINE too. i is not advanced, so this argument is kept,
        // unlike the separators "--" and "--then", which are stepped over.
        if (o.what == mode::run && (a.empty() || a[0] != u'-'))
            break; // the first LINE
        if (o.what == mode::run && a == u"--") {
            ++i;
            break;
        }
        // Nothing after this is read as an option, so listen's own options must come before
        // --then.
        if (o.what == mode::listen && a == u"--then") {
            ++i;
            break;
        }
        const bool takes_value = a == u"--hive" || a == u"--plugin-dir" || a == u"--nick" ||
                                 a == u"--seconds" || a == u"--count" || a == u"--again";
        if (!takes_value)
            return fail(u"unknown option \"" + a + u"\" for " + sub + u" (try hostsim --help)");
        // Checked apart from takes_value to give a more exact message: "list --nick X" hears that
        // --nick does not belong to list, while "list foo" gets the unknown-option error.
        const bool allowed =
            ((a == u"--hive" || a == u"--plugin-dir") && o.what == mode::setup) ||
            (a == u"--nick" && (o.what == mode::run || o.what == mode::listen)) ||
            ((a == u"--seconds" || a == u"--count" || a == u"--again") && o.what == mode::listen);
        if (!allowed)
            return fail(u"option " + a + u" does not belong to " + sub + u" (try hostsim --help)");
        if (i + 1 >= args.size())
            return fail(u"option " + a + u" needs a value");
        if (!seen.insert(a).second)
            return fail(u"option " + a + u" given twice");
        // The value is taken as it stands, even when it starts with "-": "--nick --count" sets the
        // nickname to "--count".
        const std::u16string& value = args[++i];
        // Long and short spellings, in any case, are reduced to the short form, so o.hive holds
        // one of two values after this.
        if (a == u"--hive") {
            if (equals_ascii_nocase(value, u"HKLM") ||
                equals_ascii_nocase(value, u"HKEY_LOCAL_MACHINE"))
                o.hive = u"HKLM";
            else if (equals_ascii_nocase(value, u"HKCU") ||
                     equals_ascii_nocase(value, u"HKEY_CURRENT_USER"))
                o.hive = u"HKCU";
            else
                return fail(u"--hive must be HKLM or HKCU, not \"" + value + u"\"");
        } else if (a == u"--plugin-dir") {
            o.plugin_dir = value;
        } else if (a == u"--nick") {
            if (value.empty())
                return fail(u"--nick needs a name that is not empty");
            o.nick = value;
        } else if (a == u"--seconds") {
            const auto n = parse_number(value, max_seconds);
            if (!n)
                return fail(u"--seconds must be a whole number from 0 to " + decimal(max_seconds) +
                            u", not \"" + value + u"\"");
            o.seconds = *n;
        } else {
            // Only --count and --again reach this branch. Zero is stored as a value, which differs
            // from not set: "--again 0" still makes listen release the plug-ins and start a second
            // wait.
            const auto n = parse_number(value, 1000000);
            if (!n)
                return fail(a + u" must be a whole number from 0 to 1000000, not \"" + value +
                            u"\"");
            (a == u"--count" ? o.count : o.again) = *n;
        }
    }
    // For setup and list, i has reached the end by now, so lines stays empty.
    o.lines.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    if (o.what == mode::setup && !seen.count(u"--hive"))
        return fail(u"setup needs --hive HKLM|HKCU");
    if (o.what == mode::setup && !seen.count(u"--plugin-dir"))
        return fail(u"setup needs --plugin-dir DIR");
    if (o.what == mode::listen && !seen.count(u"--seconds"))
        return fail(u"listen needs --seconds N");
    // This also refuses a --then with nothing after it, because the test is for lines and not for
    // the option.
    if (o.again && o.lines.empty())
        return fail(u"--again needs the --then lines to run first");
    // So "run", "run --nick X" and a bare "run --" read standard input, while a single empty
    // argument is already a line and keeps run from reading it.
    o.read_stdin = o.what == mode::run && o.lines.empty();
    return {o, {}};
}

// The custom delimiter is needed because the text contains a closing parenthesis followed by a
// quote, as in "(!NP)", which would end a plain raw string. The text repeats values set in code,
// such as the 4000000 limit, the 5-second wait and the default nickname, so change both together.
// Keep the final newline, or print_help drops the last line.
const char* usage_text() {
    return R"usage(hostsim: a stand-in for the messenger add-on host, to test its plug-ins.

Usage:
  hostsim setup --hive HKLM|HKCU --plugin-dir DIR
      Create the host's key "Software\Patchou\MsgPlus2" in the hive, set its
      PluginDir value (REG_SZ) to DIR and create its RegisteredPlugins subkey.
      Values already listed under RegisteredPlugins are kept.
  hostsim list
      Load every plug-in listed under RegisteredPlugins (HKLM first, then
      HKCU; a display name listed in both hives loads once, from HKLM) and
      print the catalogue.
  hostsim run [--nick NAME] [--] [LINE...]
      Load as list does, then run each LINE as a typed line, or with no LINE
      each line of standard input (UTF-8). The first argument that does not
      start with "-" (or everything after "--") is the first LINE.
  hostsim listen --seconds N [--count K] [--again M] [--nick NAME]
                 [--then LINE...]
      Load as list does, open a hidden top-level window, print "listening"
      and wait up to N seconds for "MessengerPlus_PluginChange", reloading
      the plug-in list on each one; stop early after K of them. With --then,
      load once more and run every argument after --then as run does. With
      --again, then release every plug-in (so that their files may be
      replaced or removed), print "released" and "listening", and wait up to
      N seconds more for M more messages, reloading on each one. Before
      each of these loads, wait up to 5 seconds for listed ProgIDs that are
      not registered yet. The Glyphane installer broadcasts only after
      regsvr32 has registered the plug-in; the wait is for installers that
      broadcast while the registration still runs.
  hostsim --help
      This text.

Options:
  --hive HKLM|HKCU   the hive that setup writes (HKEY_LOCAL_MACHINE and
                     HKEY_CURRENT_USER are accepted too)
  --plugin-dir DIR   the PluginDir value that setup writes (may be empty)
  --nick NAME        the nickname to start with (default "Hostsim User")
  --seconds N        how long listen waits, 0 to 4000000
  --count K          listen stops after K messages and succeeds only if K came
  --again M          listen waits for M more messages after the --then lines,
                     and succeeds only if they came
  --then LINE...     the lines that listen runs after waiting

Typed lines: a line starting with "/" is split into the command word (up to
the first blank) and the rest after that one blank. "/nick TEXT" (any case)
sets the nickname. Any other command word is offered to each plug-in's
ParseCommand in load order until one returns true. In its result every
"(!NP)" becomes the current nickname; a result starting with "/" is run as
the next command line, at most 8 in a row from one typed line; any other
result is the text to send. A typed line not starting with "/" is sent as it
is. Empty lines are skipped.

Output, UTF-8, one line each, in this order:
  hive HKLM: PluginDir = <dir>      or "hive HKLM: PluginDir not set",
                                    or "hive HKLM: no host key"; then HKCU
  plugin: <display name> (<progid>): <plugin name>, <n> commands, <k> tags
  command <i>: <name> | /<value> | <help>
                                    i from 1 to n; " <help>" is left out
                                    when empty; "command <i>: (none)" for a
                                    row the plug-in left empty
  error: <progid>: 0x<HRESULT in 8 hex digits> <message>
  error: <hive>\RegisteredPlugins\<display name>: <problem>
  gone: <display name> (<progid>): no longer registered
                                    a reload: a plug-in whose ProgID was
                                    registered at the load before is not
  loaded: <m> of <l> plug-ins
  nickname: <name>                  before the first line of run or --then
  > <line>                          a typed line, or a result run as one
  result: <display name>: <result as returned>
  send: <text>                      "send:" alone for an empty text
  nick: <old> -> <new>              or "nick: <old> (unchanged: empty nickname)"
  unhandled: <command word>         no plug-in returned true
  stopped: more than 8 commands chained from <typed line>
  listening                         listen: the window is ready
  message <j>: wParam=<decimal> lParam=<decimal>
                                    listen: then the reloaded catalogue
  received: <j>                     listen: how many arrived
  reload                            listen: before the --then lines
  released                          listen --again: the plug-ins are let go

Exit status: 0 on success; 1 when a listed plug-in failed to load (list and
run), a plug-in call failed or a chain was stopped (run and --then), fewer
than K or M messages arrived (listen --count, --again), or the registry or the
window could not be used; 2 for a bad command line. Every failure also prints
a message on standard error.
)usage";
}

} // namespace hostsim

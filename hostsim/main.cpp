// hostsim: a small host of our own for messenger plug-ins. It reads the
// host's registry key, loads the listed plug-ins as the host does, runs
// typed command lines through them and listens for the plug-in-change
// broadcast. `hostsim --help` lists the subcommands and every output line.
#include "command_runner.h"
#include "console.h"
#include "host_key.h"
#include "hresult.h"
#include "listener.h"
#include "options.h"
#include "plugin_set.h"
#include "text.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <vector>

namespace hostsim {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Splits the wide command line here, since main takes no arguments and a narrow argv could lose
// characters. The loop starts at 1 to drop the program name, as parse_options expects. If
// splitting fails the list is empty, which parse_options then reports as a missing subcommand.
std::vector<std::u16string> arguments() {
    std::vector<std::u16string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return args;
    for (int i = 1; i < argc; ++i)
        args.push_back(u16(argv[i]));
    LocalFree(argv);
    return args;
}

// Prints the piece before each newline, so text after the last newline would be dropped;
// usage_text must therefore end with one.
int print_help() {
    const std::u16string text = from_utf8(usage_text());
    std::size_t from = 0;
    for (auto nl = text.find(u'\n'); nl != std::u16string::npos; nl = text.find(u'\n', from)) {
        out_line(text.substr(from, nl - from));
        from = nl + 1;
    }
    return exit_ok;
}

int do_setup(const options& o) {
    std::u16string what;
    const long rc = write_host_setup(o.hive, o.plugin_dir, what);
    if (rc != ERROR_SUCCESS) {
        // rc is a plain Win32 code; 5 (access denied), for example, becomes 0x80070005.
        const HRESULT hr = HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
        err_line(u"hostsim: setup failed " + what + u": " + hresult_hex(hr) + u" " +
                 hresult_text(hr));
        return exit_failed;
    }
    out_line(u"setup: " + o.hive + u"\\Software\\Patchou\\MsgPlus2: PluginDir = " + o.plugin_dir);
    return exit_ok;
}

// Loads the listed plug-ins; false (after saying so on standard error) when
// any of them failed.
bool load_plugins(plugin_set& plugins) {
    const int failed = plugins.load(read_host_listing());
    if (failed > 0) {
        err_line(u"hostsim: " + decimal(failed) +
                 (failed == 1 ? u" listed plug-in" : u" listed plug-ins") +
                 u" could not be loaded (see the error lines)");
        return false;
    }
    return true;
}

// Runs the lines, or standard input when there are none and it is asked for.
// False when a chain had to be stopped or a plug-in call failed.
bool run_lines(plugin_set& plugins, const options& o, const std::vector<std::u16string>& lines,
               bool read_stdin) {
    command_runner runner(
        o.nick, [&](const command_line& c) { return plugins.offer(c); }, out_line, err_line);
    out_line(u"nickname: " + runner.nick());
    // The set's failure count is not reset by a load, so only a rise from this point on belongs to
    // these lines.
    const int failures_before = plugins.call_failures();
    // In both loops below, run stands before all_ran in the && so that a line still runs after an
    // earlier one failed; the other way round, the first false would skip the rest.
    bool all_ran = true;
    if (read_stdin) {
        if (!for_each_input_line(
                [&](const std::u16string& line) { all_ran = runner.run(line) && all_ran; })) {
            err_line(u"hostsim: could not read standard input");
            return false;
        }
    } else {
        for (const auto& line : lines)
            all_ran = runner.run(line) && all_ran;
    }
    // offer passes over a plug-in whose call failed, and a later one may still take the command,
    // so the failure has to be read from this count.
    if (plugins.call_failures() != failures_before) {
        err_line(u"hostsim: a plug-in's ParseCommand failed (see the error lines)");
        return false;
    }
    return all_ran;
}

int do_list() {
    plugin_set plugins(out_line);
    return load_plugins(plugins) ? exit_ok : exit_failed;
}

int do_run(const options& o) {
    plugin_set plugins(out_line);
    // The lines run even when a listed plug-in failed to load; that result only affects the exit
    // status.
    const bool loaded = load_plugins(plugins);
    const bool ran = run_lines(plugins, o, o.lines, o.read_stdin);
    return loaded && ran ? exit_ok : exit_failed;
}

// Glyphane's installer broadcasts only once regsvr32 has registered the
// plug-in, but an installer that broadcasts while the registration still runs
// lists a ProgID that becomes known a moment later.
constexpr unsigned long registration_grace_ms = 5000;

// Checks about every 100 ms until the listed ProgIDs resolve or max_ms is over. The listing is
// read again on each pass, so entries added or removed meanwhile count. Entries with a problem are
// skipped, because load reports them without looking up a ProgID. A timeout is not reported here;
// the load that follows names the ProgIDs it cannot find.
void wait_for_progids(unsigned long max_ms) {
    const ULONGLONG deadline = GetTickCount64() + max_ms;
    for (;;) {
        bool all_known = true;
        for (const auto& listed : read_host_listing().plugins) {
            CLSID clsid;
            if (listed.problem.empty() && FAILED(CLSIDFromProgID(wz(listed.progid), &clsid)))
                all_known = false;
        }
        if (all_known || GetTickCount64() >= deadline)
            return;
        Sleep(100);
    }
}

int do_listen(const options& o) {
    plugin_set plugins(out_line);
    // The load result is ignored throughout this function: the exit status rests on the message
    // counts and the lines.
    load_plugins(plugins);
    // Shared by both waits, so the numbering runs on while each "received" line counts its own
    // wait: with --count 2 and --again 1, the last message can be number 3 and the second total 1.
    unsigned long seen = 0;
    const auto ready = [] { out_line(u"listening"); };
    const auto on_change = [&](unsigned long wparam, long lparam) {
        ++seen;
        out_line(u"message " + decimal(seen) + u": wParam=" + decimal(wparam) + u" lParam=" +
                 decimal(lparam));
        wait_for_progids(registration_grace_ms);
        load_plugins(plugins);
    };
    const long received = listen_for_changes(o.seconds, o.count, ready, on_change);
    if (received < 0)
        return exit_failed;
    out_line(u"received: " + decimal(received));
    int status = exit_ok;
    // A negative result has returned above, so the cast keeps the value. Too few messages set the
    // status, but the --then lines still run.
    if (o.count && static_cast<unsigned long>(received) < *o.count) {
        err_line(u"hostsim: " + decimal(received) + u" of " + decimal(*o.count) +
                 u" plug-in-change messages arrived in the time given");
        status = exit_failed;
    }
    if (!o.lines.empty()) {
        wait_for_progids(registration_grace_ms);
        out_line(u"reload");
        load_plugins(plugins);
        if (!run_lines(plugins, o, o.lines, false))
            status = exit_failed;
    }
    if (o.again) {
        // The objects are let go before "released" is printed, so a script waiting for that line
        // does not act too early. The wait that follows gets the full o.seconds again.
        plugins.clear();
        out_line(u"released");
        const long more = listen_for_changes(o.seconds, o.again, ready, on_change);
        if (more < 0)
            return exit_failed;
        out_line(u"received: " + decimal(more));
        if (static_cast<unsigned long>(more) < *o.again) {
            err_line(u"hostsim: " + decimal(more) + u" of " + decimal(*o.again) +
                     u" more plug-in-change messages arrived in the time given");
            status = exit_failed;
        }
    }
    return status;
}

int run_main() {
    const parse_result parsed = parse_options(arguments());
    if (!parsed.parsed) {
        err_line(u"hostsim: " + parsed.error);
        return exit_usage;
    }
    const options& o = *parsed.parsed;
    switch (o.what) {
    case mode::help:
        return print_help();
    case mode::setup:
        return do_setup(o);
    default:
        break;
    }
    // Help and setup have returned above, as they load no plug-ins. The apartment is
    // single-threaded, so plug-ins must be created, called and released on this thread.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        err_line(u"hostsim: CoInitializeEx failed: " + hresult_hex(hr) + u" " + hresult_text(hr));
        return exit_failed;
    }
    int status = exit_failed;
    switch (o.what) {
    case mode::list:
        status = do_list();
        break;
    case mode::run:
        status = do_run(o);
        break;
    case mode::listen:
        status = do_listen(o);
        break;
    default:
        break;
    }
    // do_list, do_run and do_listen each hold their plugin_set as a local, so the plug-in objects
    // are released before COM is shut down here. A set that lived longer would release them too
    // late.
    CoUninitialize();
    return status;
}

} // namespace

} // namespace hostsim

int main() {
    int status = hostsim::run_main();
    // Lost output turns a success into 1 but leaves an earlier 1 or 2 as it was.
    if (hostsim::output_failed()) {
        hostsim::err_line(u"hostsim: cannot write standard output");
        if (status == 0)
            status = 1;
    }
    return status;
}

/*
 * Turns the program's arguments into an installer_options and shows the usage box when they ask
 * for it or cannot be understood. program_arguments collects them, and parse_command_line walks
 * them once from left to right, keeping the first one it refuses and reading on. The action is
 * chosen after the walk, so it does not depend on the order of the switches. show_usage takes both
 * its text and its exit code from the refused argument.
 */
#include "command_line.h"

#include "platform/box_title.h"
#include "platform/exit_codes.h"

#include <cstdlib>

namespace {

// Switches are ASCII words; anything else in them is no switch of ours.
bool same_switch(const std::wstring& arg, const wchar_t* name) {
    // name is in lower case and without a mark, so arg[i] is held against name[i - 1]. "/LOG"
    // matches log; "/lo" runs out too early, "/logs" has a letter left over at the final check,
    // and a lone "/" is too short.
    if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-'))
        return false;
    size_t i = 1;
    for (; name[i - 1] != L'\0'; ++i) {
        if (i >= arg.size())
            return false;
        wchar_t c = arg[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != name[i - 1])
            return false;
    }
    return i == arg.size();
}

const wchar_t usage[] = L"Installer.exe [/uninstall] [/S] [/log FILE]\r\n"
                        L"\r\n"
                        L"No switch: install Glyphane by Zarvik.\r\n"
                        L"/uninstall: remove it.\r\n"
                        L"/S: silently, with no window and no box.\r\n"
                        L"/log FILE: add a record of the run to FILE.\r\n"
                        L"/?: show this text.\r\n"
                        L"Switches may be in any case, and - may stand for /.\r\n"
                        L"\r\n"
                        L"Exit codes:\r\n"
                        L"0: success\r\n"
                        L"1602: cancelled by the user\r\n"
                        L"1603: failed\r\n"
                        L"1618: another installer of this plug-in is running\r\n"
                        L"1622: the log FILE cannot be written\r\n"
                        L"87: an unknown switch";

// A file name never starts with a switch's mark: "/uninstall /log /S" is a
// "/log" that lacks its file, then "/S", not a log named "/S" (which Wine
// would even write at the root of the machine).
bool is_log_file(const std::wstring& arg) {
    return !arg.empty() && arg[0] != L'/' && arg[0] != L'-';
}

void set_unknown(installer_options& options, const std::wstring& arg, const std::wstring& reason) {
    // Later refusals leave the first one and its reason in place.
    if (!options.unknown.empty())
        return;
    options.unknown = arg;
    options.unknown_reason = reason;
}

} // namespace

installer_options parse_command_line(const std::vector<std::wstring>& args) {
    installer_options options;
    bool usage = false, uninstall = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (same_switch(arg, L"log")) {
            // ++i uses up the file name. When that argument is refused, i stays, and the next turn
            // reads it as a switch. A later /log replaces the file of an earlier one.
            if (i + 1 < args.size() && is_log_file(args[i + 1]))
                options.log_file = args[++i];
            else if (options.unknown.empty()) {
                // Reached when nothing was refused before, so that unknown_needs_file belongs to
                // unknown: after "/x /log", unknown stays "/x" and the flag false.
                set_unknown(options, arg,
                            arg + L" is not followed by a file name" +
                                (i + 1 < args.size() ? L" but by \"" + args[i + 1] + L"\"" : L""));
                options.unknown_needs_file = true;
            }
        } else if (same_switch(arg, L"relay") && i + 1 < args.size())
            options.relay = args[++i];
        else if (same_switch(arg, L"s"))
            options.silent = true;
        else if (same_switch(arg, L"uninstall"))
            uninstall = true;
        else if (same_switch(arg, L"?"))
            usage = true;
        else
            // An empty argument is no switch either; it still has to show.
            set_unknown(options, arg.empty() ? L"\"\"" : arg,
                        L"unknown switch " + (arg.empty() ? L"\"\"" : arg));
    }
    // Usage wins, so "/uninstall /x" removes nothing. relay is tested for being given, not for its
    // text, so an empty hand-over still leads to the uninstall action.
    if (usage || !options.unknown.empty())
        options.action = installer_action::usage;
    else if (uninstall || options.relay)
        options.action = installer_action::uninstall;
    return options;
}

std::vector<std::wstring> program_arguments() {
    std::vector<std::wstring> args;
    // The C runtime splits the command line by the same rules as
    // CommandLineToArgvW, without bringing in shell32.
    for (int i = 1; i < __argc; ++i)
        args.emplace_back(__wargv[i]);
    return args;
}

int show_usage(const installer_options& options) {
    // "/?" alone gives 0; with an unknown switch beside it, 87. Worked out before the silent
    // return, so that a silent caller still learns of the refusal.
    const int code = options.unknown.empty() ? exit_success : exit_unknown_switch;
    if (options.silent)
        return code;
    std::wstring text = usage;
    UINT style = MB_OK | MB_ICONINFORMATION;
    if (!options.unknown.empty()) {
        text =
            (options.unknown_needs_file ? L"The switch " + options.unknown + L" needs a file name."
                                        : L"Unknown switch: " + options.unknown) +
            L"\r\n\r\n" + text;
        style = MB_OK | MB_ICONEXCLAMATION;
    }
    MessageBoxW(nullptr, text.c_str(), box_title, style);
    return code;
}

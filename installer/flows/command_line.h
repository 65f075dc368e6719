// The installer's switches.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class installer_action { install, uninstall, usage };

struct installer_options {
    installer_action action = installer_action::install;
    bool silent = false;
    // The file that "/log FILE" names, as given; empty without the switch.
    std::wstring log_file;
    // "/relay HANDOVER": the removal that a copy of the installer in an
    // entry hands to a temporary copy of itself (removal_relay.h). Never
    // typed by a user, so not in the usage box. Set, even to "", whenever
    // the switch is given: an empty hand-over is refused, not ignored.
    std::optional<std::wstring> relay;
    // The first argument that is no switch of ours; empty when there is none.
    std::wstring unknown;
    // Why unknown was refused, in words for the log.
    std::wstring unknown_reason;
    // unknown is a "/log" that lacks its file: the box says that, not that
    // the switch is unknown.
    bool unknown_needs_file = false;
};

// args excludes the program's own name. Switches are case-insensitive and may
// start with "-" as well as "/". "/log" takes the next argument as its file,
// unless that is empty or starts with "/" or "-": then it is the next switch,
// and the "/log" that has no file asks for the usage box, which says that it
// needs one, as any unknown argument asks for it. "/relay" takes the next argument, whatever it is.
installer_options parse_command_line(const std::vector<std::wstring>& args);

// The arguments that the program was started with, without its name.
std::vector<std::wstring> program_arguments();

// The usage box (nothing when silent); returns the exit code.
int show_usage(const installer_options& options);

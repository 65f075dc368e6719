// The simulator's command line. Other scripts (the installer's end-to-end
// tests, the demo) call it, so the syntax is fixed; usage_text() documents it
// together with every output line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostsim {

enum class mode { help, setup, list, run, listen };

struct options {
    mode what = mode::help;
    std::u16string hive; // "HKLM" or "HKCU"
    std::u16string plugin_dir;
    std::u16string nick = u"Hostsim User";
    unsigned long seconds = 0;
    std::optional<unsigned long> count;
    // listen: after the --then lines, release the plug-ins and wait for this
    // many more messages.
    std::optional<unsigned long> again;
    std::vector<std::u16string> lines;
    bool read_stdin = false; // run without LINE arguments
};

struct parse_result {
    std::optional<options> parsed;
    std::u16string error; // set when parsed is empty
};

// args excludes the program name.
parse_result parse_options(const std::vector<std::u16string>& args);

const char* usage_text();

} // namespace hostsim

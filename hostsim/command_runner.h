// What the host does with a line the user types: the command word goes to
// the plug-ins, a plug-in's result may carry the nickname tag and may itself
// be a command line, and "/nick TEXT" sets the nickname. Portable: the
// plug-ins are reached through a callback, so tests can stand in for COM.
#pragma once

#include <functional>
#include <string>

namespace hostsim {

struct command_line {
    std::u16string word; // with its leading "/"
    std::u16string arg;  // everything after the one blank that ends the word
};

// The word runs up to the first blank; the argument is the rest after that
// one blank, kept exactly, further blanks included.
command_line split_command(const std::u16string& line);

// Every "(!NP)" in text becomes nick. A nickname that itself contains the
// tag is not expanded again.
std::u16string replace_nick_tag(const std::u16string& text, const std::u16string& nick);

struct offer_answer {
    bool handled = false;
    std::u16string plugin; // display name of the plug-in that took the command
    std::u16string result;
};

class command_runner {
  public:
    // A typed line may lead through this many result lines run as commands;
    // the longest chain a sound plug-in needs is two ("/xglyforwards ...",
    // then "/nick ...").
    static constexpr int max_chain = 8;

    using offer_fn = std::function<offer_answer(const command_line&)>;
    using line_fn = std::function<void(const std::u16string&)>;

    command_runner(std::u16string nick, offer_fn offer, line_fn out, line_fn err);

    // Runs one typed line and every command line its results lead to.
    // False when a chain had to be stopped.
    bool run(const std::u16string& typed);

    const std::u16string& nick() const { return nick_; }

  private:
    void set_nick(const std::u16string& text);

    std::u16string nick_;
    offer_fn offer_;
    line_fn out_;
    line_fn err_;
};

} // namespace hostsim

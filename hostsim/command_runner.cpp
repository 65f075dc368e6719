/*
 * Runs one typed line as a loop of command lines. Text without a leading "/" is sent and ends the
 * run, "/nick" changes the stored nickname, and other commands go to the offer callback. A handled
 * command's result, with the tag replaced, either ends the run or becomes the next line of the
 * same loop.
 */
#include "command_runner.h"

#include "text.h"

#include <utility>

namespace hostsim {

// "/a  b", with two blanks, gives the word "/a" and the argument " b". A blank at the very end
// gives an empty argument, since substr accepts a start equal to the size.
command_line split_command(const std::u16string& line) {
    const auto blank = line.find(u' ');
    if (blank == std::u16string::npos)
        return {line, {}};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

std::u16string replace_nick_tag(const std::u16string& text, const std::u16string& nick) {
    static const std::u16string tag = u"(!NP)";
    std::u16string out;
    std::size_t from = 0;
    // The search goes on in text, not in out, so an inserted nick is never scanned. In "a(!NP)b"
    // the tag is found at 1 and from becomes 6.
    for (auto at = text.find(tag); at != std::u16string::npos; at = text.find(tag, from)) {
        out.append(text, from, at - from);
        out += nick;
        from = at + tag.size();
    }
    out.append(text, from, std::u16string::npos);
    return out;
}

command_runner::command_runner(std::u16string nick, offer_fn offer, line_fn out, line_fn err)
    : nick_(std::move(nick)), offer_(std::move(offer)), out_(std::move(out)), err_(std::move(err)) {
}

void command_runner::set_nick(const std::u16string& text) {
    // Messenger refuses an empty display name; keeping the old one is what a
    // user sees there too.
    if (text.empty()) {
        out_(u"nick: " + nick_ + u" (unchanged: empty nickname)");
        return;
    }
    out_(u"nick: " + nick_ + u" -> " + text);
    nick_ = text;
}

bool command_runner::run(const std::u16string& typed) {
    if (typed.empty())
        return true;
    std::u16string line = typed;
    for (int chained = 0;; ++chained) {
        // The typed line counts as 0, so it and eight results run, and a ninth result that is a
        // command stops the chain.
        if (chained > max_chain) {
            const std::u16string limit = decimal(max_chain);
            out_(u"stopped: more than " + limit + u" commands chained from " + typed);
            err_(u"hostsim: stopped a chain of more than " + limit +
                 u" command lines from plug-in results, typed as \"" + typed + u"\"");
            return false;
        }
        out_(u"> " + line);
        // front() needs a line that is not empty: typed was checked before the loop, and next is
        // checked before it becomes line.
        if (line.front() != u'/') {
            out_(u"send: " + line);
            return true;
        }
        const command_line command = split_command(line);
        if (equals_ascii_nocase(command.word, u"/nick")) {
            set_nick(command.arg);
            return true;
        }
        const offer_answer answer = offer_(command);
        if (!answer.handled) {
            out_(u"unhandled: " + command.word);
            return true;
        }
        out_(u"result: " + answer.plugin + u": " + answer.result);
        const std::u16string next = replace_nick_tag(answer.result, nick_);
        if (next.empty()) {
            out_(u"send:");
            return true;
        }
        if (next.front() != u'/') {
            out_(u"send: " + next);
            return true;
        }
        line = next;
    }
}

} // namespace hostsim

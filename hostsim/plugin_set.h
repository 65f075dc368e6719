// The loaded plug-ins: created from their ProgIDs and called the way the
// host calls them, by name through IDispatch, in/out strings and numbers
// passed by reference.
#pragma once

#include "command_runner.h"
#include "host_key.h"

#include "win/unique.h"

#include <oaidl.h>

#include <string>
#include <utility>
#include <vector>

namespace hostsim {

struct loaded_plugin {
    std::u16string display_name;
    std::u16string progid;
    std::u16string plugin_name;
    long commands = 0;
    long tags = 0;
    win::com_ptr<IDispatch> object;
};

// The lines it writes (the catalogues, the hives, "error: ..." lines) go
// to out, in the order things happen.
class plugin_set {
  public:
    using line_fn = command_runner::line_fn;

    explicit plugin_set(line_fn out) : out_(std::move(out)) {}

    // Releases what was loaded before, then creates, initialises and asks
    // each listed plug-in for its catalogue, writing it out. A plug-in that
    // fails is reported and left out; the others still load. Returns the
    // number that failed. Says which plug-ins whose ProgIDs were registered
    // at the load before are registered no more.
    int load(const host_listing& listing);

    // Offers the command to each plug-in in load order until one takes it.
    // A plug-in whose call fails is reported and passed over.
    offer_answer offer(const command_line& command);

    void clear();
    std::size_t size() const { return plugins_.size(); }
    int call_failures() const { return call_failures_; }

  private:
    struct listed_name {
        std::u16string display_name;
        std::u16string progid;
    };
    line_fn out_;
    std::vector<loaded_plugin> plugins_;
    // The listed plug-ins whose ProgIDs were registered at the last load;
    // kept across clear().
    std::vector<listed_name> registered_;
    int call_failures_ = 0;
};

} // namespace hostsim

// The loaded plug-ins: created from their ProgIDs and called the way the
// host calls them, by name through IDispatch, in/out strings and numbers
// passed by reference.
#pragma once

#include "command_runner.h"
#include "host_key.h"

#include "../win/unique.h"

#include <oaidl.h>

#include <string>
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

class plugin_set {
  public:
    // Releases what was loaded before, then creates, initialises and asks
    // each listed plug-in for its catalogue, printing it. A plug-in that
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
    std::vector<loaded_plugin> plugins_;
    // The listed plug-ins whose ProgIDs were registered at the last load;
    // kept across clear().
    std::vector<listed_name> registered_;
    int call_failures_ = 0;
};

// The system's text for an HRESULT, without its line end; "unknown error"
// when there is none.
std::u16string hresult_text(HRESULT hr);
std::u16string hresult_hex(HRESULT hr);

} // namespace hostsim

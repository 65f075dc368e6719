// The host's registry key, "Software\Patchou\MsgPlus2", in either hive: its
// PluginDir value and the display name -> ProgID values of RegisteredPlugins.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

struct listed_plugin {
    std::u16string hive; // "HKLM" or "HKCU"
    std::u16string display_name;
    std::u16string progid;
    std::u16string problem; // why the value cannot name a plug-in; empty if it can
};

struct hive_state {
    std::u16string hive;
    bool key_present = false;
    bool plugin_dir_set = false;
    std::u16string plugin_dir;
};

struct host_listing {
    std::vector<hive_state> hives;      // HKLM, then HKCU
    std::vector<listed_plugin> plugins; // HKLM's, then HKCU's not already listed
};

// Reading never fails as a whole: a hive without the key, or a key that
// cannot be read, simply lists nothing.
host_listing read_host_listing();

// Creates the key, PluginDir and RegisteredPlugins. Returns 0 or the Win32
// error code of the call that failed, named in what_failed.
long write_host_setup(const std::u16string& hive, const std::u16string& plugin_dir,
                      std::u16string& what_failed);

} // namespace hostsim

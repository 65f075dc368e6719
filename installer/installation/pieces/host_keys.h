// The host's keys in a hive where the host keeps no PluginDir: the
// installation made them, and they go once emptied.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

outcome find_host_keys(std::vector<piece>& out);

bool host_keys_ours(piece& p);

// Each goes only when it holds nothing: the removal has emptied it, or
// another program's values keep it.
outcome remove_host_keys(piece& p);

std::wstring describe_host_keys(const piece& p);

// The host's keys that the host's values will make in a hive where the host
// has none: the installation made them, and takes them back once emptied.
outcome write_host_keys(install_run& run);

void take_back_host_keys(piece& p);

constexpr piece_row host_keys_row = {piece_kind::host_keys,
                                     L"the host's keys that the installation made",
                                     find_host_keys,
                                     host_keys_ours,
                                     check_nothing,
                                     remove_host_keys,
                                     describe_host_keys,
                                     write_nothing,
                                     write_host_keys,
                                     take_back_host_keys,
                                     nullptr};

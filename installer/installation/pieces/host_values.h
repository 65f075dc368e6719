// The host's "Glyphane By Zarvik" value in RegisteredPlugins, in the local
// machine's hive and the current user's; and what it decides: the hive of
// the entry in Apps and Features.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

outcome find_host_values(std::vector<piece>& out);

std::wstring describe_host_value(const piece& p);

bool host_value_ours(piece& p);

outcome check_host_value(const piece& p);

outcome remove_host_value(piece& p);

outcome write_host_values(install_run& run);

void take_back_host_value(piece& p);

// The entry goes for all users exactly when the host lists the plug-in for
// all users once its values are written: when the local machine's list may
// be written, or lists it already.
HKEY entry_hive_to_come();

HKEY entry_hive();

constexpr piece_row host_values_row = {piece_kind::host_value,
                                       L"the host's RegisteredPlugins value",
                                       find_host_values,
                                       host_value_ours,
                                       check_host_value,
                                       remove_host_value,
                                       describe_host_value,
                                       write_nothing,
                                       write_host_values,
                                       take_back_host_value,
                                       nullptr};

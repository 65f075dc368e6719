// The plug-in file: in the host's plug-in directory, where the class's
// server names it, or where our entry's InstallLocation puts it; and the
// earlier plug-in file that an installation keeps beside it, as
// glyZarvik.old, until it has succeeded.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

outcome find_plugin_files(std::vector<piece>& out);

// Where the plug-in's files are or would go, there or not.
void plugin_file_places(std::vector<std::wstring>& out);

bool plugin_file_ours(piece& p);

// The folder that the host's PluginDir names, held from the first call on
// for the rest of the run.
win::unique_hfile& plugin_dir_hold();

// Whether dir no longer reaches that folder: a folder on its path was
// swapped for another since (false when none could be held).
bool plugin_dir_swapped(const std::wstring& dir);

outcome check_plugin_file(const piece& p);

// The plug-in file. A running host keeps the old file open; the move could
// not replace it, and this says so in the words of the file system before
// any work. A kept earlier file must be ours: that name is ours alone.
outcome check_plugin_file_write(install_run& run);

outcome write_plugin_file(install_run& run);

void take_back_plugin_file(piece& p);

// Once the installation has succeeded: the earlier file that it kept goes,
// and so does one that an installation which did not end left alone.
void drop_kept_plugin_file(const install_run& run);

constexpr piece_row plugin_file_row = {
    piece_kind::plugin_file, L"the plug-in file",   find_plugin_files, plugin_file_ours,
    check_plugin_file,       remove_file,           describe_file,     check_plugin_file_write,
    write_plugin_file,       take_back_plugin_file, plugin_file_places};

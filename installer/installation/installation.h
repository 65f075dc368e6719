// What an installation of the plug-in consists of, written once: a table of
// the pieces that an installation leaves, in the order the installation
// writes them. Each row knows where its pieces are on this machine (find),
// what makes one ours rather than another program's (proven_ours), whether
// it can go now without changing anything (check), how it goes (remove), its
// words for the log, the error box and what is left (describe), and how the
// installation writes it: whether it may (check_write, asked of every row
// before the first one writes), the write itself (write), and how a failed
// installation takes back what the write made (take_back); and for a row of
// files, every place where they are or would go (places). The install
// sequence walks the table forwards and a failed one walks back what it
// wrote; the removal, "what is left", the question whether a path is a
// file of the installation and the sequence's log of what was registered
// walk it too. Each row is a file of its own under pieces/.
#pragma once

#include "piece.h"

#include <string>
#include <vector>

// In install order, which is the order of piece_kind.
extern const piece_row installation_table[piece_kinds];

const piece_row& row_of(piece_kind kind);

// Everything of the table found on this machine: ours and not.
struct installation {
    std::vector<piece> pieces;

    // Something that is ours (or may be, and cannot be told) is there; the
    // host's keys alone are no installation.
    bool anything_ours() const;
};

// Finds and proves every piece. running_copy, when given, is the entry's
// copy that the removal runs from. Logs every piece that is left as another
// program's.
outcome find_installation(installation& out, const std::wstring& running_copy = L"");

// The first piece of ours that cannot go now, or nothing; changes nothing.
outcome check_installation(const installation& found);

// Removes the pieces of ours that are there: the plug-in file, the class
// trees, the host's values and the keys they emptied, the copy, and the
// entry last, so that while anything else is left the entry is the way to
// run the removal again. Logs each piece as it goes; stops at the first
// failure. changed: anything went.
outcome remove_installation(installation& found, bool& changed);

// Asks every row whether its pieces may be written, in install order;
// changes nothing.
outcome check_install(install_run& run);

// Takes back what run wrote, last first.
void take_back_install(install_run& run);

// Once the installation has succeeded: the earlier files that it kept go.
void finish_install(install_run& run);

// " the file ...; the key ...." for the pieces of ours that are there.
std::wstring what_is_left(const installation& found);

// Holds the folder that the host's PluginDir names, for the rest of the
// run, as the run starts: the links on its path are the user's set-up, and
// the plug-in file is ours to write and delete in that folder alone.
void hold_plugin_dir();

// Whether path names a file of the installation, whether or not it is
// there now: a place of the table's rows of files (the plug-in file wherever
// the installation puts it, the earlier one it keeps, the entries' copies),
// by path or by identity.
bool is_installation_file(const std::wstring& path);

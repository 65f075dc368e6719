// What an installation of the plug-in consists of, written once: a table of
// the pieces that an installation leaves, in the order the installation
// writes them. Each row knows where its pieces are on this machine (find),
// what makes one ours rather than another program's (proven_ours), whether
// it can go now without changing anything (check), how it goes (remove) and
// its words for the log, the error box and what is left (describe). The
// removal, the install sequence's log, "what is left" and the question
// whether a path is a file of the installation all walk this table.
#pragma once

#include "platform/failure.h"
#include "platform/held_file.h"

#include <windows.h>

#include <string>
#include <vector>

enum class piece_kind {
    // The plug-in file: in the host's plug-in directory, where the class's
    // server names it, or where our entry's InstallLocation puts it.
    plugin_file,
    // The host's "Glyphane By Zarvik" value in RegisteredPlugins, in the
    // local machine's hive and the current user's.
    host_value,
    // The COM class's trees in the local machine's class registry: the
    // ProgID, the CLSID, the TypeLib, the Interface, and on 64-bit Windows
    // the Interface in the 64-bit view, which RegisterTypeLib writes too.
    class_tree,
    // The entry in Apps and Features, in either hive.
    apps_entry,
    // The entry's copy of the installer, in a folder of its own.
    entry_copy,
    // The host's keys in a hive where the host keeps no PluginDir: the
    // installation made them, and the removal deletes them once emptied.
    host_keys,
};
// host_keys is the last kind: a kind added after it moves this count too.
// The table and the removal's order are checked against it.
constexpr unsigned piece_kinds = static_cast<unsigned>(piece_kind::host_keys) + 1;

// One piece as found on this machine.
struct piece {
    piece_kind kind = piece_kind::plugin_file;
    HKEY hive = nullptr; // registry pieces
    REGSAM view = 0;     // KEY_WOW64_64KEY for the 64-bit view's key
    std::wstring path;   // a file's full path, or a key's path below hive
    std::wstring value;  // host_value: the value's name
    // Proven ours; otherwise whose says why it is another program's.
    bool ours = false;
    std::wstring whose;
    // What keeps the removal from going on, found while finding: a file of
    // ours reached through a link, a file that cannot even be read.
    outcome trouble;
    // The entry's copy that this removal runs from, left for the caller to
    // delete once that process has ended.
    bool running = false;
    // Files: the handle that proved the file ours, through which it goes.
    held_file held;
};

struct piece_row {
    piece_kind kind;
    // What the piece is, for the reader: "the plug-in file".
    const wchar_t* what;
    // Appends the pieces of this row that are there, each proven or not.
    outcome (*find)(std::vector<piece>& out);
    bool (*proven_ours)(piece& p);
    // Whether the piece can be removed now; changes nothing.
    outcome (*check)(const piece& p);
    outcome (*remove)(piece& p);
    // "C:\...\glyZarvik.dll", "HKLM\Software\Classes\CLSID\{...}", the way
    // regedit shows it.
    std::wstring (*describe)(const piece& p);
};

// In install order.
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

// " the file ...; the key ...." for the pieces of ours that are there.
std::wstring what_is_left(const installation& found);

// Holds the folder that the host's PluginDir names, for the rest of the
// run, as the run starts: the links on its path are the user's set-up, and
// the plug-in file is ours to write and delete in that folder alone.
void hold_plugin_dir();

// Whether dir no longer reaches the folder held so: a folder on its path was
// swapped for another since (false when none could be held).
bool plugin_dir_swapped(const std::wstring& dir);

// Whether path names a file of the installation, whether or not it is
// there now: the plug-in file wherever the installation puts it and the
// entries' copies, by path or by identity.
bool is_installation_file(const std::wstring& path);

// A key as regedit shows it: with Wow6432Node where 64-bit Windows keeps a
// 32-bit program's key of the local machine.
std::wstring key_name(HKEY hive, const std::wstring& path, REGSAM view = 0);

// bad, and what the user can do when it is a change of the local machine's
// hive that was denied: "what for all users needs administrator rights:
// please run the program as an administrator."
failure needs_administrator(failure bad, HKEY hive, const std::wstring& what,
                            const wchar_t* program);

// One piece of an installation, as the table's rows find, prove, remove,
// write and take it back, and the row that does so for a kind of piece.
#pragma once

#include "platform/failure.h"
#include "platform/held_file.h"
#include "platform/payload.h"
#include "platform/plugin_path.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

enum class piece_kind {
    // The plug-in file: in the host's plug-in directory, where the class's
    // server names it, or where our entry's InstallLocation puts it; and the
    // earlier plug-in file that an installation keeps beside it until it has
    // succeeded.
    plugin_file,
    // The host's keys in a hive where the host keeps no PluginDir: the
    // installation made them, and the removal deletes them once emptied.
    host_keys,
    // The host's "Glyphane By Zarvik" value in RegisteredPlugins, in the
    // local machine's hive and the current user's.
    host_value,
    // The COM class's trees in the local machine's class registry: the
    // ProgID, the CLSID, the TypeLib, the Interface, and on 64-bit Windows
    // the Interface in the 64-bit view, which RegisterTypeLib writes too.
    class_tree,
    // The entry's copy of the installer, in a folder of its own.
    entry_copy,
    // The entry in Apps and Features, in either hive: written last, once the
    // plug-in works.
    apps_entry,
};
// apps_entry is the last kind: a kind added after it moves this count too.
// The table and the removal's order are checked against it.
constexpr unsigned piece_kinds = static_cast<unsigned>(piece_kind::apps_entry) + 1;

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
    // Written by an installation: the earlier file that it replaced, kept
    // under this name until the installation has succeeded.
    std::wstring kept;
};

// One installation as it is written: where it goes, what it writes, and what
// it has written so far, which a failure takes back.
struct install_run {
    plugin_location where;
    payload bytes;
    // Lets the window answer while a tool that the installation runs works.
    std::function<void()> catch_up;
    // The pieces that this run made or replaced, in the order written; what
    // was there before and is written again is not among them.
    std::vector<piece> wrote;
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
    // Whether the row's pieces may be written where they go: a piece of
    // another program there, or a file held open, stops the installation.
    // Changes nothing.
    outcome (*check_write)(install_run& run);
    // Writes the row's pieces, with its steps in the log, and appends to
    // run.wrote what it made or replaced.
    outcome (*write)(install_run& run);
    // Takes back a piece that write appended, and logs it.
    void (*take_back)(piece& p);
    // A row of files: appends the paths where its files are or would go,
    // there or not. Null for a row of keys.
    void (*places)(std::vector<std::wstring>& out);
};

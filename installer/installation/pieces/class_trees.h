// The COM class's trees in the local machine's class registry: the ProgID,
// the CLSID, the TypeLib, the Interface, and on 64-bit Windows the Interface
// in the 64-bit view, which RegisterTypeLib writes too. The installation
// writes them through regsvr32; the removal deletes them itself.
#pragma once

#include "installation/piece.h"
#include "tools.h"

#include <windows.h>

#include <string>
#include <vector>

std::wstring class_server();

// The keys named by our GUIDs are ours, each on its own, so that what an
// interrupted registration or removal left is found too; but not when the
// class's server is another program's file, nor the ProgID when it names
// another class. They are read in the local machine's hive, where the
// plug-in registers itself, and not through HKEY_CLASSES_ROOT, which takes
// in the user's own classes.
outcome find_class_trees(std::vector<piece>& out);

bool class_tree_ours(piece& p);

outcome check_class_tree(const piece& p);

outcome write_class_trees(install_run& run);

// Every tree of the class that is ours: what this run's registration wrote.
void take_back_class_trees(piece&);

// Each tree whole.
outcome remove_class_tree(piece& p);

constexpr piece_row class_trees_row = {
    piece_kind::class_tree, L"a key of the COM class", find_class_trees, class_tree_ours,
    check_class_tree,       remove_class_tree,         describe_key,     write_nothing,
    write_class_trees,      take_back_class_trees,     nullptr};

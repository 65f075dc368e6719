#include "installation.h"

#include "installation/host_entry.h"
#include "pieces/apps_entry.h"
#include "pieces/class_trees.h"
#include "pieces/entry_copy.h"
#include "pieces/host_keys.h"
#include "pieces/host_values.h"
#include "pieces/plugin_file.h"
#include "pieces/tools.h"
#include "platform/install_log.h"
#include "win/same_path.h"

namespace {

using win::same_path;

// The order in which the removal checks and takes the pieces. The plug-in
// file first: its deletion is the one step that a file system can refuse
// after every check has passed (Wine says yes on an immutable folder and
// keeps the file), and then nothing else has changed; the class and the
// host's values next, which the removal deletes itself; the copy; and the
// entry last, so that while anything else is left it is the way to run the
// removal again.
constexpr piece_kind removal_order[] = {piece_kind::plugin_file, piece_kind::class_tree,
                                        piece_kind::host_value,  piece_kind::host_keys,
                                        piece_kind::entry_copy,  piece_kind::apps_entry};

bool counts(const piece& p) {
    return p.ours && p.kind != piece_kind::host_keys && !p.running;
}

} // namespace

constexpr piece_row installation_table[piece_kinds] = {
    plugin_file_row, host_keys_row,  host_values_row,
    class_trees_row, entry_copy_row, apps_entry_row,
};

// Each row stands at its kind, which is the install order.
constexpr bool rows_in_order() {
    for (unsigned i = 0; i < piece_kinds; ++i)
        if (static_cast<unsigned>(installation_table[i].kind) != i)
            return false;
    return true;
}
static_assert(rows_in_order(), "the table's rows are in the order of piece_kind");

// The removal takes every kind once.
constexpr bool removal_takes_every_kind() {
    unsigned seen = 0;
    for (piece_kind kind : removal_order)
        seen |= 1u << static_cast<unsigned>(kind);
    return seen == (1u << piece_kinds) - 1;
}
static_assert(removal_takes_every_kind(), "the removal takes every kind of piece");

static_assert(sizeof removal_order / sizeof removal_order[0] == piece_kinds,
              "the removal takes every kind of piece");

// The rows are in the order of piece_kind, which is the install order.
const piece_row& row_of(piece_kind kind) {
    return installation_table[static_cast<unsigned>(kind)];
}

bool installation::anything_ours() const {
    for (const piece& p : pieces)
        if (counts(p))
            return true;
    return false;
}

outcome find_installation(installation& out, const std::wstring& running_copy) {
    out.pieces.clear();
    for (const piece_row& row : installation_table) {
        std::vector<piece> found;
        if (outcome bad = row.find(found))
            return bad;
        for (piece& p : found) {
            if (!row.proven_ours(p))
                log_line(L"left " + row.describe(p) + L": it is another program's (" + p.whose +
                         L")");
            p.running = p.kind == piece_kind::entry_copy && p.ours && !running_copy.empty() &&
                        same_path(p.path, running_copy);
            out.pieces.push_back(std::move(p));
        }
    }
    return std::nullopt;
}

outcome check_installation(const installation& found) {
    for (const piece& p : found.pieces) {
        if (!p.ours)
            continue;
        if (p.trouble)
            return p.trouble;
    }
    for (piece_kind kind : removal_order)
        for (const piece& p : found.pieces)
            if (p.kind == kind && p.ours)
                if (outcome bad = row_of(kind).check(p))
                    return bad;
    return std::nullopt;
}

outcome remove_installation(installation& found, bool& changed) {
    for (piece_kind kind : removal_order)
        for (piece& p : found.pieces) {
            if (p.kind != kind || !p.ours || p.running)
                continue;
            if (outcome bad = row_of(kind).remove(p))
                return bad;
            if (kind != piece_kind::host_keys)
                changed = true;
        }
    return std::nullopt;
}

outcome check_install(install_run& run) {
    for (const piece_row& row : installation_table)
        if (outcome bad = row.check_write(run))
            return bad;
    return std::nullopt;
}

void take_back_install(install_run& run) {
    if (run.wrote.empty())
        return;
    log_line(L"taking back what this installation wrote");
    for (auto p = run.wrote.rbegin(); p != run.wrote.rend(); ++p)
        row_of(p->kind).take_back(*p);
    run.wrote.clear();
}

void finish_install(install_run& run) {
    drop_kept_plugin_file(run);
    run.wrote.clear();
}

std::wstring what_is_left(const installation& found) {
    std::wstring text;
    for (const piece& p : found.pieces)
        if (counts(p))
            text += L" " + row_of(p.kind).describe(p) + L";";
    if (!text.empty())
        text.back() = L'.';
    return text;
}

void hold_plugin_dir() {
    plugin_dir_hold();
}

bool is_installation_file(const std::wstring& path) {
    std::vector<std::wstring> files;
    for (const piece_row& row : installation_table)
        if (row.places)
            row.places(files);
    for (const std::wstring& file : files)
        if (names_one_file(path, file))
            return true;
    return false;
}

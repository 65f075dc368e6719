#include "apps_entry.h"

#include "installation.h"
#include "platform/install_log.h"
#include "win/same_path.h"

namespace {

using win::same_path;

// The pieces of one kind that the table finds.
std::vector<piece> found_pieces(piece_kind kind) {
    std::vector<piece> found, mine;
    row_of(kind).find(found);
    for (piece& p : found) {
        if (!row_of(kind).proven_ours(p))
            log_line(L"left " + row_of(kind).describe(p) + L": it is another program's (" +
                     p.whose + L")");
        mine.push_back(std::move(p));
    }
    return mine;
}

} // namespace

apps_entries find_apps_entries() {
    apps_entries found;
    for (piece& entry : found_pieces(piece_kind::apps_entry))
        if (entry.ours)
            found.hives.push_back(entry.hive);
    for (piece& copy : found_pieces(piece_kind::entry_copy))
        if (copy.ours && !copy.trouble)
            found.copies.push_back(copy.path);
    return found;
}

outcome delete_entry_copy(const std::wstring& copy) {
    for (piece& p : found_pieces(piece_kind::entry_copy)) {
        if (!same_path(p.path, copy) || !p.ours)
            continue;
        if (p.trouble)
            return p.trouble;
        if (outcome bad = row_of(p.kind).check(p))
            return bad;
        return row_of(p.kind).remove(p);
    }
    return std::nullopt;
}

bool is_entry_copy(const std::wstring& path) {
    for (piece& p : found_pieces(piece_kind::entry_copy))
        if (same_path(path, p.path) && p.ours && !p.trouble)
            return true;
    return false;
}

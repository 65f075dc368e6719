/*
 * Finds, deletes and renames the entry's copy of the installer through the rows of the
 * installation's table. found_pieces runs a row's find and its proof, and its callers pick from
 * the result by path, ours and trouble. Nothing is remembered between calls, so each one looks at
 * the machine afresh. Deleting goes through the row's own check and remove, while setting aside
 * opens a second handle and proves it before the rename.
 */
#include "apps_entry.h"

#include "installation.h"
#include "pieces/entry_copy.h"
#include "platform/held_file.h"
#include "platform/install_log.h"
#include "platform/payload.h"
#include "platform/plugin_file.h"
#include "platform/temp_file.h"
#include "win/same_path.h"

namespace {

using win::same_path;

// The pieces of one kind that the table finds.
std::vector<piece> found_pieces(piece_kind kind) {
    // Pieces that fail the proof are logged but still returned, so callers have to test ours
    // themselves.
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

// Trouble is reported before check runs, and remove runs only once check has passed. A path that
// matches no copy of ours gives success.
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

outcome set_aside_entry_copy(const std::wstring& copy, std::wstring& aside) {
    for (piece& p : found_pieces(piece_kind::entry_copy)) {
        if (!same_path(p.path, copy) || !p.ours)
            continue;
        if (p.trouble)
            return p.trouble;
        // A file whose image is still mapped refuses to be written, so the
        // hold has it read-only; renaming asks for reading and deleting
        // alone. That handle is proven again: the same file as the hold's,
        // and ours by the bytes read through it.
        held_file renamer;
        renamer.path = p.path;
        renamer.file.reset(CreateFileW(p.path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
        if (!renamer.file)
            return last_error();
        BY_HANDLE_FILE_INFORMATION held_info, renamer_info;
        payload bytes;
        std::vector<BYTE> file;
        // load_payload gives an outcome, which is true on failure, so it alone stands without a
        // negation. It and read_held must come before is_our_installer, which compares what they
        // fill.
        if (!GetFileInformationByHandle(p.held.file.get(), &held_info) ||
            !GetFileInformationByHandle(renamer.file.get(), &renamer_info) ||
            !same_file(held_info, renamer_info) || load_payload(bytes) ||
            !read_held(renamer, file) || !is_our_installer(file, bytes))
            return windows_failure(ERROR_FILE_INVALID);
        const DWORD start = GetTickCount() ^ GetCurrentProcessId();
        // Tries at most 65536 names. Only a name that is already taken leads to the next one; any
        // other error ends the search.
        for (DWORD i = 0; i <= 0xFFFF; ++i) {
            aside = temp_file_name(folder_of(copy), L".tmp", start + i);
            const DWORD code = rename_through(renamer.file.get(), aside, false);
            if (code == ERROR_SUCCESS)
                return std::nullopt;
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
                return windows_failure(code);
        }
        return windows_failure(ERROR_FILE_EXISTS);
    }
    // Unlike in delete_entry_copy, finding no copy is a failure here: there is no renamed file for
    // aside to name.
    return windows_failure(ERROR_FILE_NOT_FOUND);
}

void delete_empty_entry_folders() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        entry_place place;
        if (!find_entry_place(hive, place) &&
            GetFileAttributesW(place.folder.c_str()) != INVALID_FILE_ATTRIBUTES &&
            delete_empty_folder(place.folder))
            log_line(L"deleted the empty folder " + place.folder);
    }
}

bool is_entry_copy(const std::wstring& path) {
    for (piece& p : found_pieces(piece_kind::entry_copy))
        if (same_path(path, p.path) && p.ours && !p.trouble)
            return true;
    return false;
}

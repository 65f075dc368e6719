#include "entry_copy.h"

#include "host_values.h"
#include "platform/install_log.h"
#include "platform/known_folder.h"
#include "platform/own_program.h"
#include "platform/plugin_file.h"
#include "platform/temp_file.h"
#include "win/same_path.h"

#include <shlobj.h>

using win::same_path;

namespace {

const wchar_t folder_name[] = L"Glyphane by Zarvik";
const wchar_t copy_name[] = L"Installer.exe";

} // namespace

outcome find_entry_place(HKEY hive, entry_place& out) {
    std::wstring base;
    if (outcome bad = known_folder(
            hive == HKEY_LOCAL_MACHINE ? CSIDL_PROGRAM_FILES : CSIDL_LOCAL_APPDATA, base))
        return bad;
    out.hive = hive;
    out.folder = base + (hive == HKEY_LOCAL_MACHINE ? L"\\" : L"\\Programs\\") + folder_name;
    out.copy = out.folder + L"\\" + copy_name;
    return std::nullopt;
}

outcome find_entry_copies(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        entry_place place;
        if (!find_entry_place(hive, place)) {
            add_file(out, piece_kind::entry_copy, hive, place.copy, true);
            add_temp_files(out, piece_kind::entry_copy, hive, place.folder, true);
        }
    }
    return std::nullopt;
}

void entry_copy_places(std::vector<std::wstring>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        entry_place place;
        if (!find_entry_place(hive, place))
            add_unique(out, place.copy);
    }
}

bool entry_copy_ours(piece& p) {
    if (!prove_file(p, is_our_installer, L"it is not an installer of ours"))
        return false;
    // What a link leads to is not ours to delete: it is left, and so is the
    // copy behind it.
    if (!p.trouble && !p.held.link.empty()) {
        p.whose = L"it is reached through " + p.held.link + L", a link";
        return p.ours = false;
    }
    return true;
}

outcome check_entry_copy(const piece& p) {
    // A read-only copy cannot be deleted: found now, it stops the removal
    // before anything is gone, instead of after the entry that runs it. The
    // copy that the removal runs from too, which goes once it has ended.
    if (is_read_only(p.held)) {
        failure bad = windows_failure(ERROR_ACCESS_DENIED);
        bad.description += L" The installer's copy " + p.path +
                           L", which the entry in Apps and Features runs, is read-only: clear "
                           L"its read-only attribute, then run the removal again.";
        return bad;
    }
    // The copy that runs holds its own file.
    if (p.running || !p.held.refused)
        return std::nullopt;
    return held_by_another(p.path, p.held.refused, L"the installer's copy");
}

outcome remove_entry_copy(piece& p) {
    if (p.running)
        return std::nullopt;
    return remove_file(p);
}

namespace {

// A file at the copy's place is our copy, or the installation stops: another
// program's file stays, and one that another program holds open cannot be
// told apart.
outcome check_copy_place(const entry_place& place, const payload& bytes) {
    if (same_path(own_path(), place.copy))
        return std::nullopt; // installing from the copy itself
    std::vector<piece> there;
    add_file(there, piece_kind::entry_copy, place.hive, place.copy, true);
    for (piece& p : there) {
        if (p.trouble || p.held.refused)
            return held_by_another(p.path, p.trouble ? p.trouble->number : p.held.refused,
                                   L"the file", L"installer");
        std::vector<BYTE> file;
        if (!read_held(p.held, file))
            return held_by_another(p.path, GetLastError(), L"the file", L"installer");
        if (!is_our_installer(file, bytes))
            return another_programs(L"The file " + p.path +
                                        L", where the installer keeps its copy for Apps and "
                                        L"Features,",
                                    L"it is not an installer of ours",
                                    L"move it elsewhere or delete it");
        if (!p.held.link.empty())
            return another_programs(L"The file " + p.path,
                                    L"it is reached through " + p.held.link + L", a link",
                                    L"delete the link");
    }
    return std::nullopt;
}

} // namespace

outcome check_entry_copy_write(install_run& run) {
    entry_place place;
    if (outcome bad = find_entry_place(entry_hive_to_come(), place))
        return bad;
    return check_copy_place(place, run.bytes);
}

namespace {

// Copied beside the old copy and moved over it, so that a failed copy never
// destroys the one that an existing entry runs.
outcome write_copy(install_run& run, const entry_place& place) {
    const std::wstring self = own_path();
    if (self.empty())
        return last_error();
    if (same_path(self, place.copy))
        return std::nullopt; // installing from the copy itself
    if (outcome bad = check_copy_place(place, run.bytes))
        return bad;
    piece p;
    p.kind = piece_kind::entry_copy;
    p.hive = place.hive;
    p.path = place.copy;
    const bool new_copy = GetFileAttributesW(place.copy.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (place.hive == HKEY_CURRENT_USER) {
        const std::wstring programs = place.folder.substr(0, place.folder.rfind(L'\\'));
        if (!CreateDirectoryW(programs.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
    }
    const bool new_folder = CreateDirectoryW(place.folder.c_str(), nullptr) != 0;
    if (!new_folder && GetLastError() != ERROR_ALREADY_EXISTS)
        return last_error();
    outcome written = replace_file(place.folder, place.copy, write_own_program);
    if (written) {
        if (new_folder)
            RemoveDirectoryW(place.folder.c_str());
        return written;
    }
    if (new_copy)
        run.wrote.push_back(std::move(p));
    return std::nullopt;
}

} // namespace

outcome write_entry_copy(install_run& run) {
    entry_place place;
    if (outcome bad = find_entry_place(entry_hive(), place))
        return bad;
    log_start(L"copying the installer to " + place.copy);
    outcome copied = write_copy(run, place);
    if (copied && copied->number != foreign_piece)
        copied = needs_administrator_to_install(*copied, place.hive,
                                                L"Keeping the installer for Apps and Features");
    return log_end(copied);
}

void take_back_entry_copy(piece& p) {
    std::vector<piece> found;
    find_entry_copies(found);
    for (piece& copy : found)
        if (same_path(copy.path, p.path) && entry_copy_ours(copy) && !copy.trouble)
            took_back(p.path, !remove_file(copy));
}

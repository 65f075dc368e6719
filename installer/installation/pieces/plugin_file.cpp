#include "plugin_file.h"

#include "apps_entry.h"
#include "class_trees.h"
#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "platform/plugin_file.h"
#include "platform/temp_file.h"
#include "win/same_path.h"

using win::same_path;

namespace {

// The earlier plug-in file that an installation keeps while it runs, beside
// the plug-in file and of the same length, so that it fits wherever the
// plug-in's path fits: glyZarvik.old.
std::wstring kept_plugin_file(const std::wstring& file) {
    const size_t dot = file.find_last_of(L'.');
    return file.substr(0, dot) + L".old";
}

// Where the plug-in's files are or go: PluginDir's, the class's server, each
// entry's InstallLocation, and the earlier file that an installation keeps.
void plugin_file_paths(std::vector<std::wstring>& candidates) {
    const std::wstring server = class_server();
    const std::wstring in_dir = plugin_file_in(read_plugin_dir());
    // The file in the host's folder is ours by its bytes alone: an
    // installation ended right after it was written has named it nowhere.
    add_unique(candidates, in_dir);
    if (names_plugin_file(server))
        add_unique(candidates, server);
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        add_unique(candidates, plugin_file_in(entry_install_location(hive)));
    // What an installation that did not end kept: ours by its bytes alone.
    if (!in_dir.empty())
        add_unique(candidates, kept_plugin_file(in_dir));
}

} // namespace

outcome find_plugin_files(std::vector<piece>& out) {
    std::vector<std::wstring> candidates;
    plugin_file_paths(candidates);
    for (const std::wstring& file : candidates)
        add_file(out, piece_kind::plugin_file, nullptr, file, false);
    add_temp_files(out, piece_kind::plugin_file, nullptr,
                   folder_of(plugin_file_in(read_plugin_dir())), false);
    return std::nullopt;
}

void plugin_file_places(std::vector<std::wstring>& out) {
    plugin_file_paths(out);
}

win::unique_hfile& plugin_dir_hold() {
    static win::unique_hfile held = hold_folder(folder_of(plugin_file_in(read_plugin_dir())));
    return held;
}

bool plugin_dir_swapped(const std::wstring& dir) {
    BY_HANDLE_FILE_INFORMATION now, held;
    if (!plugin_dir_hold() || !GetFileInformationByHandle(plugin_dir_hold().get(), &held))
        return false;
    return !file_identity(dir, now) || !same_file(now, held);
}

bool plugin_file_ours(piece& p) {
    if (!prove_file(p, is_our_plugin, L"it is not the plug-in"))
        return false;
    // The links that the host's folder's own path passes through (a folder
    // moved and a link left, WoW64's System32) are the user's set-up: the
    // file is taken when it sits in the folder held since the start. A link
    // at the file itself, or a folder swapped since, is not followed.
    if (!p.trouble && !p.held.link.empty() && !same_path(p.held.link, p.path) &&
        is_directly_in(p.held, plugin_dir_hold().get()))
        p.held.link.clear();
    if (!p.trouble && !p.held.link.empty())
        p.trouble = failure{linked_plugin_file,
                            L"The plug-in file " + p.path + L" is reached through " + p.held.link +
                                L", a junction or symbolic link, which the removal does not "
                                L"follow. Delete the plug-in file yourself, then run the removal "
                                L"again."};
    return true;
}

outcome check_plugin_file(const piece& p) {
    // A read-only file cannot be deleted, though Wine, running as root, may
    // open it for writing.
    const DWORD code = is_read_only(p.held) ? ERROR_ACCESS_DENIED : p.held.refused;
    if (!code)
        return std::nullopt;
    failure bad = windows_failure(code);
    // A sharing violation says that another program has the file open: a
    // host that has loaded the plug-in, most likely.
    if (code == ERROR_SHARING_VIOLATION)
        bad.description += L" The messenger has the plug-in " + p.path +
                           L" loaded: close the messenger, then run the removal again.";
    else if (code == ERROR_ACCESS_DENIED && is_read_only(p.held))
        bad.description += L" The plug-in file " + p.path +
                           L" is read-only: clear its read-only attribute, then run the removal "
                           L"again.";
    else
        bad.description += L" (" + p.path + L")";
    return bad;
}

outcome check_plugin_file_write(install_run& run) {
    std::vector<piece> kept;
    add_file(kept, piece_kind::plugin_file, nullptr, kept_plugin_file(run.where.file), false);
    for (piece& p : kept) {
        if (p.trouble)
            return held_by_another(p.path, ERROR_SHARING_VIOLATION, L"the file", L"installer");
        if (!plugin_file_ours(p))
            return another_programs(L"The file " + p.path, p.whose,
                                    L"move it elsewhere or delete it");
    }
    return std::nullopt;
}

namespace {

// The bytes of the file at from, into the file being written, flushed.
outcome copy_file_into(const std::wstring& from, HANDLE into) {
    win::unique_hfile source(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source)
        return last_error();
    std::vector<BYTE> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr))
            return last_error();
        if (got == 0)
            break;
        DWORD put = 0;
        if (!WriteFile(into, buffer.data(), got, &put, nullptr))
            return last_error();
    }
    if (!FlushFileBuffers(into))
        return last_error();
    return std::nullopt;
}

// Written beside the old file and moved over it, so that a failed or partial
// write never destroys a working earlier installation; the earlier file is
// kept beside it until the installation has succeeded, to be put back when
// it fails.
outcome write_plugin_file_now(install_run& run) {
    const plugin_location& where = run.where;
    // The folder that PluginDir named as the installer started, links and
    // all; a folder swapped in on its path since is not it, and the removal
    // would not follow it.
    if (plugin_dir_swapped(where.dir))
        return failure{linked_plugin_file,
                       L"The plug-in directory " + where.dir +
                           L" is no longer the folder it was when the installer started: a "
                           L"folder on its path was replaced, by a junction or symbolic link "
                           L"perhaps. Nothing was written. Run the installer again."};
    {
        win::unique_hfile old(CreateFileW(where.file.c_str(), GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!old && GetLastError() != ERROR_FILE_NOT_FOUND)
            return last_error();
    }
    piece p;
    p.kind = piece_kind::plugin_file;
    p.path = where.file;
    const std::wstring kept = kept_plugin_file(where.file);
    const bool copied = GetFileAttributesW(where.file.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (copied) {
        // Written as the plug-in file is, and not by CopyFileW, so that it is
        // whole from the moment it has its name: an installation ended right
        // then leaves no half file that nothing could prove ours. A copy and
        // not a second name for the file: the removal holds each file once.
        if (outcome kept_failed = replace_file(where.dir, kept, [&where](HANDLE into) {
                return copy_file_into(where.file, into);
            }))
            return kept_failed;
        p.kept = kept;
    }
    const payload& bytes = run.bytes;
    outcome written = replace_file(where.dir, where.file,
                                   [&bytes](HANDLE file) { return write_payload(file, bytes); });
    if (written) {
        if (copied)
            DeleteFileW(kept.c_str());
        return written;
    }
    run.wrote.push_back(std::move(p));
    return std::nullopt;
}

} // namespace

outcome write_plugin_file(install_run& run) {
    log_start(L"writing " + run.where.file);
    return log_end(write_plugin_file_now(run));
}

void drop_kept_plugin_file(const install_run& run) {
    const std::wstring kept = kept_plugin_file(run.where.file);
    if (DeleteFileW(kept.c_str()))
        log_line(L"deleted the earlier plug-in file, kept until now, " + kept);
}

void take_back_plugin_file(piece& p) {
    if (p.kept.empty()) {
        took_back(p.path, DeleteFileW(p.path.c_str()) ||
                              GetFileAttributesW(p.path.c_str()) == INVALID_FILE_ATTRIBUTES);
        return;
    }
    took_back(p.path + L": the earlier file is back",
              MoveFileExW(p.kept.c_str(), p.path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0);
}

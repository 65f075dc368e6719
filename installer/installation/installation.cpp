#include "installation.h"

#include "apps_entry.h"
#include "host_entry.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "platform/payload.h"
#include "plugin/class_keys.h"
#include "platform/plugin_file.h"
#include "platform/plugin_path.h"
#include "platform/regsvr32.h"
#include "platform/temp_file.h"
#include "win/registry_tree.h"
#include "win/same_path.h"
#include "win/unique.h"

#include <cwchar>

namespace {

using win::same_path;

const std::wstring classes = GLYPHANE_CLASSES;

const wchar_t* hive_name(HKEY hive) {
    return hive == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
}

bool starts_with(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && same_path(text.substr(0, prefix.size()), prefix);
}

// A key of class_keys.h with its GUIDs spelled out.
std::wstring class_key(const wchar_t* pattern) {
    std::wstring key = pattern;
    const std::pair<const wchar_t*, const std::wstring*> guids[] = {
        {L"{clsid}", &class_id}, {L"{libid}", &type_lib_id}, {L"{iid}", &interface_id}};
    for (const auto& guid : guids) {
        const size_t at = key.find(guid.first);
        if (at != std::wstring::npos)
            key.replace(at, std::wcslen(guid.first), *guid.second);
    }
    return key;
}

bool names_plugin_file(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash != std::wstring::npos && same_path(path.substr(slash + 1), plugin_file_name);
}

void add_unique(std::vector<std::wstring>& paths, const std::wstring& path) {
    if (path.empty())
        return;
    for (const std::wstring& p : paths)
        if (same_path(p, path))
            return;
    paths.push_back(path);
}

// The plug-in file in a directory that the installer would install into;
// empty when it refuses the directory, since nothing of it can be there then.
std::wstring plugin_file_in(const std::wstring& dir) {
    plugin_location where;
    if (dir.empty() || locate_plugin(dir, where))
        return L"";
    return where.file;
}

std::wstring class_server() {
    return GetRegString(HKEY_LOCAL_MACHINE,
                        classes + class_key(GLYPHANE_CLSID_KEY) + L"\\" GLYPHANE_SERVER_KEY, L"*",
                        L"");
}

// ---- the entry in Apps and Features ------------------------------------------

std::wstring entry_string(HKEY hive, const wchar_t* name) {
    return GetRegString(hive, entry_key, name, L"");
}

bool has_entry_key(HKEY hive) {
    win::unique_hkey key;
    return RegOpenKeyExW(hive, entry_key, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// Ours when its values are: another program may list itself under our name,
// but it does not run our copy at our place, nor under our publisher.
bool entry_is_ours(HKEY hive, std::wstring& whose) {
    entry_place place;
    if (find_entry_place(hive, place)) {
        whose = L"its copy's folder cannot be found";
        return false;
    }
    const std::wstring name = entry_string(hive, L"DisplayName");
    const std::wstring publisher = entry_string(hive, L"Publisher");
    const std::wstring command = entry_string(hive, L"UninstallString");
    if (!same_path(command, L"\"" + place.copy + L"\" /uninstall"))
        whose = L"it runs " + (command.empty() ? std::wstring(L"nothing") : command);
    else if (name != L"Glyphane by Zarvik")
        whose = L"it is named " + (name.empty() ? std::wstring(L"nothing") : name);
    else if (publisher != L"Zarvik")
        whose = L"its publisher is " + (publisher.empty() ? std::wstring(L"nobody") : publisher);
    else
        return true;
    return false;
}

// The plug-in directory that our entry names.
std::wstring entry_install_location(HKEY hive) {
    std::wstring whose;
    return has_entry_key(hive) && entry_is_ours(hive, whose)
               ? entry_string(hive, L"InstallLocation")
               : L"";
}

failure needs_administrator(failure bad, HKEY hive, const std::wstring& what) {
    return needs_administrator(bad, hive, what, L"removal");
}

// A registry piece, appended to out.
void add_key(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& path,
             REGSAM view = 0, const std::wstring& value = L"") {
    piece p;
    p.kind = kind;
    p.hive = hive;
    p.view = view;
    p.path = path;
    p.value = value;
    out.push_back(std::move(p));
}

// Every key of the tree may be deleted: RegDeleteKeyW refuses a key that
// has subkeys, and Wine lets a key with subkeys be opened for deletion, so
// the tree is looked into.
outcome check_tree(HKEY parent, const std::wstring& name, REGSAM view, const std::wstring& shown) {
    win::unique_hkey key;
    LONG rc = RegOpenKeyExW(parent, name.c_str(), 0,
                            DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, key.put());
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS) {
        failure bad = windows_failure(rc);
        bad.description += L" (" + shown + L")";
        return bad;
    }
    wchar_t child[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof child / sizeof child[0];
        rc = RegEnumKeyExW(key.get(), i, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return std::nullopt;
        if (rc != ERROR_SUCCESS)
            return windows_failure(rc);
        if (outcome bad = check_tree(key.get(), child, view, shown + L"\\" + child))
            return bad;
    }
}

outcome delete_key_tree(const piece& p) {
    const LONG rc = win::delete_tree(p.hive, p.path.c_str(), p.view);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        failure bad = windows_failure(rc);
        bad.description += L" (" + key_name(p.hive, p.path, p.view) + L")";
        return bad;
    }
    return std::nullopt;
}

// ---- files -----------------------------------------------------------------------

// A file that cannot be read cannot be told apart from ours: the removal
// stops rather than leave it and call that success.
failure held_by_another(const std::wstring& file, DWORD code, const wchar_t* what) {
    failure bad = windows_failure(code);
    if (code == ERROR_SHARING_VIOLATION)
        bad.description += std::wstring(L" Another program has ") + what + L" " + file +
                           L" open: close the program that has it open, then run the removal "
                           L"again.";
    else
        bad.description += L" (" + file + L")";
    return bad;
}

// Through the handle, and by path as well: Wine, running as root, may show
// the attribute only there.
bool is_read_only(const held_file& f) {
    BY_HANDLE_FILE_INFORMATION info;
    if (f.file && GetFileInformationByHandle(f.file.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return true;
    const DWORD a = GetFileAttributesW(f.path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Holds a file that is there as a piece; nothing when it is not there.
void add_file(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& path,
              bool with_folder) {
    piece p;
    p.kind = kind;
    p.hive = hive;
    p.path = path;
    DWORD error = 0;
    const held found = hold_file(path, with_folder, p.held, error);
    if (found == held::absent)
        return;
    // One file by two names (a short one and a long one, say) is one piece:
    // held twice, the second open would be refused by the first.
    BY_HANDLE_FILE_INFORMATION mine;
    if (found == held::open && GetFileInformationByHandle(p.held.file.get(), &mine))
        for (const piece& other : out) {
            BY_HANDLE_FILE_INFORMATION theirs;
            if (other.held.file && GetFileInformationByHandle(other.held.file.get(), &theirs) &&
                same_file(mine, theirs))
                return;
        }
    if (found == held::unreadable)
        p.trouble = held_by_another(path, error,
                                    kind == piece_kind::plugin_file ? L"the plug-in file"
                                                                    : L"the installer's copy");
    out.push_back(std::move(p));
}

// The files that an installation writes under a gly????.tmp name beside
// the file they become: a kill between the moment one is whole and its
// rename, or a file system that keeps no delete disposition, leaves one.
// Only one that can be read is a piece: its bytes, whole, prove it ours or
// not, and one that cannot be read is nobody's we can tell.
void add_temp_files(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& dir,
                    bool with_folder) {
    if (dir.empty())
        return;
    for (const std::wstring& file : temp_files_in(dir, L".tmp")) {
        const size_t before = out.size();
        add_file(out, kind, hive, file, with_folder);
        if (out.size() > before && out.back().trouble)
            out.pop_back();
    }
}

// Proves a held file by its bytes, read through the handle that holds it.
bool prove_file(piece& p, bool (*ours)(const std::vector<BYTE>&, const payload&),
                const wchar_t* not_ours) {
    if (p.trouble) {
        // Cannot be read, so cannot be told apart: it counts until it can.
        p.ours = true;
        return true;
    }
    payload bytes;
    std::vector<BYTE> file;
    if (outcome bad = load_payload(bytes)) {
        p.trouble = bad;
        p.ours = true;
        return true;
    }
    if (!read_held(p.held, file)) {
        p.trouble = held_by_another(p.path, GetLastError(), L"the file");
        p.ours = true;
        return true;
    }
    p.ours = ours(file, bytes);
    if (!p.ours)
        p.whose = not_ours;
    return p.ours;
}

std::wstring describe_file(const piece& p) {
    return p.path;
}

// The folder that the host's PluginDir names, held from the first look on
// for the rest of the run.
win::unique_hfile& plugin_dir_hold() {
    static win::unique_hfile held = hold_folder(folder_of(plugin_file_in(read_plugin_dir())));
    return held;
}

// ---- the rows --------------------------------------------------------------------

outcome find_plugin_files(std::vector<piece>& out) {
    std::vector<std::wstring> candidates;
    const std::wstring server = class_server();
    // The file in the host's folder is ours by its bytes alone: an
    // installation ended right after it was written has named it nowhere.
    add_unique(candidates, plugin_file_in(read_plugin_dir()));
    if (names_plugin_file(server))
        add_unique(candidates, server);
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        add_unique(candidates, plugin_file_in(entry_install_location(hive)));
    for (const std::wstring& file : candidates)
        add_file(out, piece_kind::plugin_file, nullptr, file, false);
    add_temp_files(out, piece_kind::plugin_file, nullptr,
                   folder_of(plugin_file_in(read_plugin_dir())), false);
    return std::nullopt;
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

outcome remove_file(piece& p) {
    bool folder_gone = false;
    if (outcome bad = delete_held(p.held, folder_gone)) {
        if (bad->number != still_there)
            bad->description += L" (" + p.path + L")";
        return bad;
    }
    log_line(L"deleted " + p.path);
    if (folder_gone)
        log_line(L"deleted the folder " + folder_of(p.path));
    return std::nullopt;
}

outcome find_host_values(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (reg_value_exists(hive, plugins_key, plugin_name))
            add_key(out, piece_kind::host_value, hive, plugins_key, 0, plugin_name);
    }
    return std::nullopt;
}

std::wstring describe_host_value(const piece& p) {
    return L"the value \"" + p.value + L"\" of " + key_name(p.hive, p.path);
}

bool host_value_ours(piece& p) {
    const std::wstring data = GetRegString(p.hive, p.path, p.value, L"");
    p.ours = data == prog_id;
    if (!p.ours)
        p.whose = L"it lists " + (data.empty() ? std::wstring(L"nothing") : data);
    return p.ours;
}

outcome check_host_value(const piece& p) {
    if (can_change_reg_values(p.hive, p.path))
        return std::nullopt;
    failure bad = last_error();
    if (bad.number == ERROR_ACCESS_DENIED && p.hive == HKEY_LOCAL_MACHINE)
        return needs_administrator(bad, p.hive, L"Removing " + describe_host_value(p));
    bad.description += L" (" + describe_host_value(p) + L")";
    return bad;
}

outcome remove_host_value(piece& p) {
    if (!delete_reg_value(p.hive, p.path, p.value)) {
        failure bad = last_error();
        bad.description += L" (" + describe_host_value(p) + L")";
        return bad;
    }
    log_line(L"deleted " + row_of(p.kind).describe(p));
    return std::nullopt;
}

// The keys named by our GUIDs are ours, each on its own, so that what an
// interrupted registration or removal left is found too; but not when the
// class's server is another program's file, nor the ProgID when it names
// another class. They are read in the local machine's hive, where the
// plug-in registers itself, and not through HKEY_CLASSES_ROOT, which takes
// in the user's own classes.
outcome find_class_trees(std::vector<piece>& out) {
    const std::wstring keys[] = {GLYPHANE_PROGID, class_key(GLYPHANE_CLSID_KEY),
                                 class_key(GLYPHANE_TYPELIB_KEY),
                                 class_key(GLYPHANE_INTERFACE_KEY)};
    for (const std::wstring& key : keys)
        if (reg_key_exists(HKEY_LOCAL_MACHINE, classes + key))
            add_key(out, piece_kind::class_tree, HKEY_LOCAL_MACHINE, classes + key);
    // The 32-bit RegisterTypeLib writes the interface into the 64-bit view
    // of 64-bit Windows too.
    const std::wstring interface64 = classes + class_key(GLYPHANE_INTERFACE_KEY);
    if (on_64bit_windows() && reg_key_exists(HKEY_LOCAL_MACHINE, interface64, KEY_WOW64_64KEY))
        add_key(out, piece_kind::class_tree, HKEY_LOCAL_MACHINE, interface64, KEY_WOW64_64KEY);
    return std::nullopt;
}

bool class_tree_ours(piece& p) {
    const std::wstring server = class_server();
    if (!server.empty() && !names_plugin_file(server)) {
        p.whose = L"the class is served by " + server;
        return p.ours = false;
    }
    if (same_path(p.path, classes + GLYPHANE_PROGID)) {
        const std::wstring named = GetRegString(HKEY_LOCAL_MACHINE, p.path + L"\\CLSID", L"*", L"");
        if (!named.empty() && !same_path(named, class_id)) {
            p.whose = L"it names the class " + named;
            return p.ours = false;
        }
    }
    return p.ours = true;
}

outcome check_class_tree(const piece& p) {
    if (!may_write_class_registry()) {
        failure bad = windows_failure(ERROR_ACCESS_DENIED);
        bad.description += L" Removing the plug-in's registration for all users needs "
                           L"administrator rights: please run the removal as an administrator.";
        return bad;
    }
    if (outcome bad = check_tree(p.hive, p.path, p.view, key_name(p.hive, p.path, p.view)))
        return needs_administrator(*bad, p.hive, L"Removing the plug-in's registration");
    return std::nullopt;
}

outcome remove_key(piece& p) {
    if (outcome bad = delete_key_tree(p))
        return bad;
    log_line(L"deleted " + row_of(p.kind).describe(p));
    return std::nullopt;
}

std::wstring describe_key(const piece& p) {
    return key_name(p.hive, p.path, p.view);
}

outcome find_apps_entry_keys(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (has_entry_key(hive))
            add_key(out, piece_kind::apps_entry, hive, entry_key);
    return std::nullopt;
}

bool apps_entry_ours(piece& p) {
    return p.ours = entry_is_ours(p.hive, p.whose);
}

outcome check_apps_entry(const piece& p) {
    if (outcome bad = check_tree(p.hive, p.path, 0, key_name(p.hive, p.path)))
        return needs_administrator(*bad, p.hive, L"Removing the entry in Apps and Features");
    return std::nullopt;
}

std::wstring describe_apps_entry(const piece& p) {
    return L"the entry " + key_name(p.hive, p.path);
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

outcome find_host_keys(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (reg_key_exists(hive, host_key) && !reg_value_exists(hive, host_key, L"PluginDir"))
            add_key(out, piece_kind::host_keys, hive, host_key);
    return std::nullopt;
}

bool host_keys_ours(piece& p) {
    return p.ours = true;
}

outcome check_nothing(const piece&) {
    return std::nullopt;
}

// Each goes only when it holds nothing: the removal has emptied it, or
// another program's values keep it.
outcome remove_host_keys(piece& p) {
    const std::wstring keys[] = {plugins_key, host_key, L"Software\\Patchou"};
    for (const std::wstring& key : keys) {
        if (!reg_key_exists(p.hive, key))
            continue;
        if (!delete_reg_key_if_empty(p.hive, key))
            break;
        log_line(L"deleted the emptied key " + key_name(p.hive, key));
    }
    return std::nullopt;
}

std::wstring describe_host_keys(const piece& p) {
    return L"the host's key " + key_name(p.hive, p.path) + L", which the installation made";
}

// The order in which the removal checks and takes the pieces. The plug-in
// file first: its deletion is the one step that a file system can refuse
// after every check has passed (Wine says yes on an immutable folder and
// keeps the file), and then nothing else has changed; the class and the
// host's values next, which the removal deletes itself; the copy; and the
// entry last, so that while anything else is left it is the way to run the
// removal again.
const piece_kind removal_order[] = {piece_kind::plugin_file, piece_kind::class_tree,
                                    piece_kind::host_value,  piece_kind::host_keys,
                                    piece_kind::entry_copy,  piece_kind::apps_entry};

bool counts(const piece& p) {
    return p.ours && p.kind != piece_kind::host_keys && !p.running;
}

} // namespace

const piece_row installation_table[piece_kinds] = {
    {piece_kind::plugin_file, L"the plug-in file", find_plugin_files, plugin_file_ours,
     check_plugin_file, remove_file, describe_file},
    {piece_kind::host_value, L"the host's RegisteredPlugins value", find_host_values,
     host_value_ours, check_host_value, remove_host_value, describe_host_value},
    {piece_kind::class_tree, L"a key of the COM class", find_class_trees, class_tree_ours,
     check_class_tree, remove_key, describe_key},
    {piece_kind::apps_entry, L"the entry in Apps and Features", find_apps_entry_keys,
     apps_entry_ours, check_apps_entry, remove_key, describe_apps_entry},
    {piece_kind::entry_copy, L"the entry's copy of the installer", find_entry_copies,
     entry_copy_ours, check_entry_copy, remove_entry_copy, describe_file},
    {piece_kind::host_keys, L"the host's keys that the installation made", find_host_keys,
     host_keys_ours, check_nothing, remove_host_keys, describe_host_keys},
};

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

bool plugin_dir_swapped(const std::wstring& dir) {
    BY_HANDLE_FILE_INFORMATION now, held;
    if (!plugin_dir_hold() || !GetFileInformationByHandle(plugin_dir_hold().get(), &held))
        return false;
    return !file_identity(dir, now) || !same_file(now, held);
}

bool is_installation_file(const std::wstring& path) {
    std::vector<std::wstring> files;
    add_unique(files, plugin_file_in(read_plugin_dir()));
    const std::wstring server = class_server();
    if (names_plugin_file(server))
        add_unique(files, server);
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        add_unique(files, plugin_file_in(entry_install_location(hive)));
        entry_place place;
        if (!find_entry_place(hive, place))
            add_unique(files, place.copy);
    }
    for (const std::wstring& file : files)
        if (names_one_file(path, file))
            return true;
    return false;
}

std::wstring key_name(HKEY hive, const std::wstring& path, REGSAM view) {
    std::wstring shown = path;
    if (hive == HKEY_LOCAL_MACHINE && view != KEY_WOW64_64KEY && on_64bit_windows()) {
        const std::wstring software = L"Software\\";
        if (starts_with(shown, classes)) {
            // The classes' CLSID and Interface keys have a 32-bit view of
            // their own; the ProgIDs and type libraries are shared.
            const std::wstring rest = shown.substr(classes.size());
            if (starts_with(rest, L"CLSID\\") || starts_with(rest, L"Interface\\"))
                shown = shown.substr(0, classes.size()) + L"Wow6432Node\\" + rest;
        } else if (starts_with(shown, software)) {
            shown =
                shown.substr(0, software.size()) + L"Wow6432Node\\" + shown.substr(software.size());
        }
    }
    return std::wstring(hive_name(hive)) + L"\\" + shown;
}

failure needs_administrator(failure bad, HKEY hive, const std::wstring& what,
                            const wchar_t* program) {
    if (bad.number == ERROR_ACCESS_DENIED && hive == HKEY_LOCAL_MACHINE)
        bad.description += L" " + what +
                           L" for all users needs administrator rights: please run the " + program +
                           L" as an administrator.";
    return bad;
}

#include "tools.h"

#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "platform/temp_file.h"
#include "plugin/class_keys.h"
#include "win/registry_tree.h"
#include "win/same_path.h"

using win::same_path;

const std::wstring classes = GLYPHANE_CLASSES;

namespace {

const wchar_t* hive_name(HKEY hive) {
    return hive == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
}

bool starts_with(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && same_path(text.substr(0, prefix.size()), prefix);
}

} // namespace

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

std::wstring plugin_file_in(const std::wstring& dir) {
    plugin_location where;
    if (dir.empty() || locate_plugin(dir, where))
        return L"";
    return where.file;
}

failure needs_administrator(failure bad, HKEY hive, const std::wstring& what) {
    return needs_administrator(bad, hive, what, L"removal");
}

void add_key(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& path,
             REGSAM view, const std::wstring& value) {
    piece p;
    p.kind = kind;
    p.hive = hive;
    p.view = view;
    p.path = path;
    p.value = value;
    out.push_back(std::move(p));
}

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

failure held_by_another(const std::wstring& file, DWORD code, const wchar_t* what,
                        const wchar_t* program) {
    failure bad = windows_failure(code);
    if (code == ERROR_SHARING_VIOLATION)
        bad.description += std::wstring(L" Another program has ") + what + L" " + file +
                           L" open: close the program that has it open, then run the " + program +
                           L" again.";
    else
        bad.description += L" (" + file + L")";
    return bad;
}

bool is_read_only(const held_file& f) {
    BY_HANDLE_FILE_INFORMATION info;
    if (f.file && GetFileInformationByHandle(f.file.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return true;
    const DWORD a = GetFileAttributesW(f.path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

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

outcome remove_key(piece& p, const std::wstring& shown) {
    if (outcome bad = delete_key_tree(p))
        return bad;
    log_line(L"deleted " + shown);
    return std::nullopt;
}

std::wstring describe_key(const piece& p) {
    return key_name(p.hive, p.path, p.view);
}

outcome check_nothing(const piece&) {
    return std::nullopt;
}

failure needs_administrator_to_install(failure bad, HKEY hive, const wchar_t* what) {
    return needs_administrator(bad, hive, what, L"installer");
}

failure another_programs(const std::wstring& what, const std::wstring& whose,
                         const wchar_t* remedy) {
    return failure{foreign_piece, what + L" is another program's (" + whose + L"): " + remedy +
                                      L", then run the installer again."};
}

outcome write_nothing(install_run&) {
    return std::nullopt;
}

void took_back(const std::wstring& what, bool done) {
    log_line((done ? L"took back " : L"could not take back ") + what);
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

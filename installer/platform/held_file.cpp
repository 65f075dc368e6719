#include "held_file.h"

#include "path_anatomy.h"

#include "win/delete_disposition.h"
#include "win/same_path.h"

#include <cstddef>
#include <cstring>

namespace {

bool not_found(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

DWORD attributes_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// The path that Windows reached through the handle, or empty where it
// cannot say: GetFinalPathNameByHandleW came with Vista, and XP, which lacks
// it, has no symbolic links to files either.
std::wstring final_path(HANDLE h) {
    using final_fn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    static const auto final_name = reinterpret_cast<final_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (!final_name)
        return L"";
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n = final_name(h, &path[0], static_cast<DWORD>(path.size()), 0);
        if (n == 0)
            return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
    return L"";
}

// Wine shows no reparse point on a symbolic link to a file, not even
// through a handle opened not to follow it, and opens what it leads to: a
// step reached through one is found by where its handle ended up, against
// the folder above, where it was looked for. False only when both are
// known and differ.
bool inside(const std::wstring& here, const std::wstring& above, const std::wstring& step) {
    if (here.empty() || above.empty())
        return true;
    // The step's long name: where it reached, the handle says that one,
    // not the short one (PROGRA~1) that a path may give. Wine gives a link
    // its own name here, not the one it leads to.
    std::wstring long_step(MAX_PATH, L'\0');
    const DWORD n = GetLongPathNameW(step.c_str(), &long_step[0], MAX_PATH);
    long_step = n > 0 && n < MAX_PATH ? long_step.substr(0, n) : step;
    const std::wstring name = long_step.substr(long_step.find_last_of(L"\\/") + 1);
    return win::same_path(here, above + (is_path_separator(above.back()) ? L"" : L"\\") + name);
}

// The name as the system's own layer takes it: \??\C:\..., \??\UNC\server\...
std::wstring nt_name(const std::wstring& full) {
    if (full.compare(0, 4, L"\\\\?\\") == 0)
        return L"\\??\\" + full.substr(4);
    if (full.size() >= 2 && is_path_separator(full[0]) && is_path_separator(full[1]))
        return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n)
        return path;
    full.resize(got);
    return full;
}

// The long form of a path whose file is there; the path itself otherwise.
std::wstring long_name(const std::wstring& path) {
    const DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (n == 0)
        return path;
    std::wstring out(n, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), &out[0], n);
    if (got == 0 || got >= n)
        return path;
    out.resize(got);
    return out;
}

bool gone(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && not_found(GetLastError());
}

} // namespace

std::wstring folder_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    win::unique_hfile file(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool names_one_file(const std::wstring& a, const std::wstring& b) {
    const std::wstring full_a = full_path(a), full_b = full_path(b);
    if (win::same_path(full_a, full_b))
        return true;
    BY_HANDLE_FILE_INFORMATION one, other;
    const bool a_there = file_identity(full_a, one), b_there = file_identity(full_b, other);
    if (a_there && b_there)
        return same_file(one, other);
    // One of them is not there (yet): the same name in the same folder is
    // the file the other becomes. A name that is there is taken in its
    // long form, as the one that is not there can only be written.
    const std::wstring name_a = long_name(full_a), name_b = long_name(full_b);
    const size_t slash_a = name_a.find_last_of(L"\\/"), slash_b = name_b.find_last_of(L"\\/");
    if (slash_a == std::wstring::npos || slash_b == std::wstring::npos ||
        !win::same_path(name_a.substr(slash_a + 1), name_b.substr(slash_b + 1)))
        return false;
    return file_identity(folder_of(full_a), one) && file_identity(folder_of(full_b), other) &&
           same_file(one, other);
}

namespace {

// The name information that FileRenameInformation and FileLinkInformation
// take, for a full path.
std::vector<BYTE> name_info(const std::wstring& target, bool replace) {
    const std::wstring name = nt_name(full_path(target));
    const DWORD bytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(offsetof(win::rename_info, name) + bytes + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<win::rename_info*>(buffer.data());
    info->replace = replace ? TRUE : FALSE;
    info->root = nullptr;
    info->length = bytes;
    std::memcpy(info->name, name.data(), bytes);
    return buffer;
}

} // namespace

DWORD rename_through(HANDLE h, const std::wstring& target, bool replace) {
    std::vector<BYTE> info = name_info(target, replace);
    return win::set_file_info(h, 3 /* FileRenameInfo */, 10 /* FileRenameInformation */,
                              info.data(), static_cast<DWORD>(info.size()));
}

DWORD link_through(HANDLE h, const std::wstring& target, bool replace) {
    std::vector<BYTE> info = name_info(target, replace);
    return win::set_nt_file_info(h, 11 /* FileLinkInformation */, info.data(),
                                 static_cast<DWORD>(info.size()));
}

bool delete_empty_folder(const std::wstring& path) {
    win::unique_hfile folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (!folder)
        return false;
    const DWORD a = attributes_of(folder.get());
    const DWORD by_path = GetFileAttributesW(path.c_str());
    // The system refuses the disposition on a folder that holds anything.
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
        (a & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT)) ||
        win::set_delete_disposition(folder.get()) != ERROR_SUCCESS)
        return false;
    folder.reset();
    return gone(path);
}

held hold_file(const std::wstring& path, bool with_folder, held_file& out, DWORD& error) {
    out = held_file{};
    out.path = path;
    error = ERROR_SUCCESS;
    const size_t last_slash = path.find_last_of(L"\\/");
    // Where the folder before this one ended up; empty where that cannot
    // be said.
    std::wstring above;
    if (last_slash != std::wstring::npos) {
        const size_t root = root_length(path);
        win::unique_hfile root_dir(
            CreateFileW(path.substr(0, root).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (root_dir)
            above = final_path(root_dir.get());
    }
    // The folders, from the first below the root; each is held before the
    // next is opened inside it.
    for (size_t at = root_length(path); last_slash != std::wstring::npos && at <= last_slash;
         ++at) {
        if (!is_path_separator(path[at]) || at == 0 || is_path_separator(path[at - 1]))
            continue;
        const std::wstring step = path.substr(0, at);
        const bool own = at == last_slash;
        const DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        win::unique_hfile folder;
        if (own && with_folder) {
            folder.reset(CreateFileW(step.c_str(), access | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     flags, nullptr));
            out.folder_deletable = static_cast<bool>(folder);
        }
        if (!folder)
            folder.reset(CreateFileW(step.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, flags, nullptr));
        if (!folder) {
            error = GetLastError();
            if (not_found(error))
                return held::absent;
            // Another program has the folder open for renaming or deletion:
            // it may be moved while it is looked at.
            return held::unreadable;
        }
        const DWORD a = attributes_of(folder.get());
        if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY))
            return held::absent; // a file where a folder belongs: no such path
        // Wine follows a link to a folder even through a handle opened not
        // to: its path still shows the reparse point, and where the handle
        // ended up is not inside the folder above.
        const DWORD by_path = GetFileAttributesW(step.c_str());
        const std::wstring here = final_path(folder.get());
        const bool linked =
            (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !inside(here, above, step);
        if (linked && out.link.empty())
            out.link = step;
        above = here;
        out.folders.push_back(std::move(folder));
    }
    // Write access too: a module that a running program has loaded cannot
    // be opened for writing, which says so before anything is changed.
    out.file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.file) {
        out.refused = GetLastError();
        if (not_found(out.refused))
            return held::absent;
        out.file.reset(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!out.file) {
            error = GetLastError();
            if (not_found(error))
                return held::absent;
            return held::unreadable;
        }
    }
    const DWORD a = attributes_of(out.file.get());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        return held::absent;
    if (out.link.empty() && ((a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) ||
                             !inside(final_path(out.file.get()), above, path)))
        out.link = path;
    return held::open;
}

win::unique_hfile hold_folder(const std::wstring& path) {
    win::unique_hfile folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD a = folder ? attributes_of(folder.get()) : INVALID_FILE_ATTRIBUTES;
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        folder.reset();
    return folder;
}

bool is_directly_in(const held_file& f, HANDLE folder) {
    if (!f.file || !folder || folder == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring file_final = final_path(f.file.get());
    const std::wstring folder_final = final_path(folder);
    if (!file_final.empty() && !folder_final.empty())
        return win::same_path(folder_of(file_final), folder_final);
    BY_HANDLE_FILE_INFORMATION mine, held;
    return file_identity(folder_of(f.path), mine) && GetFileInformationByHandle(folder, &held) &&
           same_file(mine, held);
}

bool read_held(const held_file& f, std::vector<BYTE>& bytes) {
    bytes.clear();
    LARGE_INTEGER size;
    LARGE_INTEGER start = {};
    // Larger than any plug-in or installer of ours: no reason to read on.
    const LONGLONG most = 64LL * 1024 * 1024;
    if (!f.file || !GetFileSizeEx(f.file.get(), &size) || size.QuadPart > most ||
        !SetFilePointerEx(f.file.get(), start, nullptr, FILE_BEGIN))
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(f.file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                      &got, nullptr) ||
            got == 0)
            return false;
        done += got;
    }
    return true;
}

outcome delete_held(held_file& f, bool& folder_gone) {
    folder_gone = false;
    if (f.refused)
        return windows_failure(f.refused);
    if (const DWORD code = win::set_delete_disposition(f.file.get()))
        return windows_failure(code);
    f.file.reset();
    if (!gone(f.path))
        return failure{still_there, L"The file " + f.path +
                                        L" is still there after it was deleted: the file system "
                                        L"keeps it."};
    // Only an empty folder goes: anything else in it is not ours.
    if (f.folder_deletable && !f.folders.empty() &&
        win::set_delete_disposition(f.folders.back().get()) == ERROR_SUCCESS) {
        f.folders.back().reset();
        folder_gone = gone(folder_of(f.path));
    }
    return std::nullopt;
}

#include "temp_file.h"

#include "held_file.h"
#include "win/delete_disposition.h"
#include "win/same_path.h"

#include <cwctype>

std::wstring temp_file_name(const std::wstring& dir, const wchar_t* extension, DWORD n) {
    wchar_t unique[5];
    for (int d = 3; d >= 0; --d)
        unique[3 - d] = L"0123456789ABCDEF"[(n >> (4 * d)) & 0xF];
    unique[4] = L'\0';
    return dir + L"\\gly" + unique + extension;
}

namespace {

// dir\glyXXXX.extension created new, with flags, for the first XXXX free.
outcome create_new(const std::wstring& dir, const wchar_t* extension, DWORD flags,
                   std::wstring& name, win::unique_hfile& file) {
    const DWORD start = GetTickCount() ^ GetCurrentProcessId();
    for (DWORD i = 0; i <= 0xFFFF; ++i) {
        name = temp_file_name(dir, extension, start + i);
        file.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
        if (file)
            return std::nullopt;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
    }
    return windows_failure(ERROR_FILE_EXISTS);
}

} // namespace

outcome create_vanishing_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                              win::unique_hfile& file) {
    return create_new(dir, extension, FILE_FLAG_DELETE_ON_CLOSE, name, file);
}

outcome create_temp_file(const std::wstring& dir, const wchar_t* extension, std::wstring& name,
                         win::unique_hfile& file, bool& pending) {
    pending = false;
    if (outcome bad = create_new(dir, extension, 0, name, file))
        return bad;
    // At once, before a byte is written: a file system that refuses it
    // leaves the caller a named file to delete itself.
    pending = win::set_delete_disposition(file.get(), true) == ERROR_SUCCESS;
    return std::nullopt;
}

bool is_temp_file_name(const std::wstring& name, const wchar_t* extension) {
    const std::wstring ext = extension;
    if (name.size() != 7 + ext.size() || !win::same_path(name.substr(0, 3), L"gly") ||
        !win::same_path(name.substr(7), ext))
        return false;
    for (size_t i = 3; i < 7; ++i)
        if (!std::iswxdigit(name[i]))
            return false;
    return true;
}

std::vector<std::wstring> temp_files_in(const std::wstring& dir, const wchar_t* extension) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    win::unique_hfind search(FindFirstFileW((dir + L"\\gly*" + extension).c_str(), &found));
    if (!search)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            is_temp_file_name(found.cFileName, extension))
            files.push_back(dir + L"\\" + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return files;
}

outcome keep_temp_file(HANDLE file) {
    if (const DWORD code = win::set_delete_disposition(file, false))
        return windows_failure(code);
    return std::nullopt;
}

outcome replace_file(const std::wstring& dir, const std::wstring& target,
                     const std::function<outcome(HANDLE)>& write) {
    std::wstring temp;
    win::unique_hfile file;
    {
        win::unique_hfile vanishing;
        if (outcome bad = create_vanishing_file(dir, L".tmp", temp, vanishing))
            return bad;
        if (outcome bad = write(vanishing.get()))
            return bad;
        // The temporary name goes as the handle closes; target stays.
        if (link_through(vanishing.get(), target, true) == ERROR_SUCCESS)
            return std::nullopt;
    }
    // No hard links here (FAT), or the link was refused: written again, with
    // a disposition that can be cleared, and renamed. A refusal that was
    // about target comes back from the rename, in its words.
    bool pending = false;
    if (outcome bad = create_temp_file(dir, L".tmp", temp, file, pending))
        return bad;
    outcome written = write(file.get());
    if (pending) {
        // Whole: kept and renamed at once, both through the handle. A failed
        // rename gives the file its disposition back, and the close takes it.
        if (!written)
            written = keep_temp_file(file.get());
        if (!written) {
            if (const DWORD code = rename_through(file.get(), target, true)) {
                written = windows_failure(code);
                pending = win::set_delete_disposition(file.get(), true) == ERROR_SUCCESS;
            }
        }
        file.reset();
        if (written && !pending)
            DeleteFileW(temp.c_str());
        return written;
    }
    // No disposition to be had: the named file, moved by its name and
    // deleted by it after a failure.
    file.reset();
    if (!written && !MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        written = last_error();
    if (written)
        DeleteFileW(temp.c_str());
    return written;
}

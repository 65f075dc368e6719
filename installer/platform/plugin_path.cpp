#include "plugin_path.h"

#include "path_anatomy.h"

const wchar_t plugin_file_name[] = L"glyZarvik.dll";

namespace {

failure too_long(size_t length) {
    return failure{plugin_path_too_long,
                   L"The plug-in directory of the host is too long for a host to load a plug-in "
                   L"from: the plug-in's path in it would be " +
                       std::to_wstring(length) + L" characters long, and a path of more than " +
                       std::to_wstring(MAX_PATH - 1) + L" cannot be loaded."};
}

} // namespace

outcome locate_plugin(const std::wstring& sPluginDir, plugin_location& out) {
    if (sPluginDir.empty())
        return failure{no_plugin_dir,
                       L"The plug-in directory of the host was not found: there is no PluginDir "
                       L"under Software\\Patchou\\MsgPlus2, or it is empty."};
    for (wchar_t c : sPluginDir)
        if (c == L'"' || c < 0x20)
            return failure{unsafe_plugin_dir,
                           L"The plug-in directory of the host holds a quotation mark or a "
                           L"control character, which no file name may hold: " +
                               sPluginDir};
    // Only a path that means the same folder to every program will do: the
    // installer, regsvr32 (which runs in the system directory) and the host
    // all use it. "Plugins", "C:Plugins" (relative to the drive's current
    // directory) and "\Plugins" (relative to the current drive) do not.
    if (root_length(sPluginDir) == 0)
        return failure{relative_plugin_dir,
                       L"The plug-in directory of the host is not a full path that starts with a "
                       L"drive (C:\\...) or a network share (\\\\server\\share\\...), so it "
                       L"would not name the same folder for every program: " +
                           sPluginDir};

    // One separator between the directory and the name, whatever the
    // directory ends in: after "\\?\" nothing would merge two of them.
    const bool literal = sPluginDir.compare(0, 4, L"\\\\?\\") == 0;
    std::wstring path = sPluginDir;
    while (!path.empty() && is_path_separator(path.back(), !literal))
        path.pop_back();
    path += L'\\';
    path += plugin_file_name;

    // "." and ".." steps and doubled separators go, so that the length
    // measured is the length of the path the file will really have.
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return GetLastError() == ERROR_FILENAME_EXCED_RANGE ? too_long(path.size()) : last_error();
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
    if (n == 0 || n >= need)
        return last_error();
    full.resize(n);
    // Every program that loads the plug-in takes its path in a MAX_PATH
    // buffer, terminator included.
    if (full.size() > MAX_PATH - 1)
        return too_long(full.size());
    const size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos)
        return windows_failure(ERROR_BAD_PATHNAME);
    out.dir = full.substr(0, slash);
    out.file = full;
    return std::nullopt;
}

#include "class_trees.h"

#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "platform/regsvr32.h"
#include "plugin/class_keys.h"
#include "win/same_path.h"

using win::same_path;

std::wstring class_server() {
    return GetRegString(HKEY_LOCAL_MACHINE,
                        classes + class_key(GLYPHANE_CLSID_KEY) + L"\\" GLYPHANE_SERVER_KEY, L"*",
                        L"");
}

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

namespace {

// The window goes on answering while the tool works. What an interrupted or
// failed registration leaves is taken back whole when there was no
// registration before this run.
outcome register_plugin(install_run& run) {
    std::vector<piece> before;
    find_class_trees(before);
    if (before.empty())
        add_key(run.wrote, piece_kind::class_tree, HKEY_LOCAL_MACHINE, L"");
    unsigned long code = 0;
    if (!run_regsvr32(L"", run.where.file, run.catch_up, code))
        return last_error();
    log_line(L"regsvr32 ended with exit code " + std::to_wstring(code));
    // What the plug-in's registration wrote, as the removal will find it.
    std::vector<piece> found;
    find_class_trees(found);
    for (const piece& key : found)
        log_line(L"registered " + describe_key(key));
    if (code != 0) {
        std::wstring text = L"regsvr32 could not register the plug-in: it ended with exit code " +
                            std::to_wstring(code) + L".";
        if (!may_write_class_registry())
            text += L" Registering the plug-in for all users needs administrator rights: please "
                    L"run the installer as an administrator.";
        return failure{registration_failed, text};
    }
    return std::nullopt;
}

} // namespace

outcome write_class_trees(install_run& run) {
    log_start(L"registering " + run.where.file + L" with regsvr32");
    return log_end(register_plugin(run));
}

void take_back_class_trees(piece&) {
    std::vector<piece> found;
    find_class_trees(found);
    for (piece& key : found)
        if (class_tree_ours(key))
            took_back(describe_key(key), !delete_key_tree(key));
}

outcome remove_class_tree(piece& p) {
    return remove_key(p, describe_key(p));
}

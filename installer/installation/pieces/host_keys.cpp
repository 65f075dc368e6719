#include "host_keys.h"

#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "win/same_path.h"

using win::same_path;

outcome find_host_keys(std::vector<piece>& out) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (reg_key_exists(hive, host_key) && !reg_value_exists(hive, host_key, plugin_dir_value))
            add_key(out, piece_kind::host_keys, hive, host_key);
    return std::nullopt;
}

bool host_keys_ours(piece& p) {
    return p.ours = true;
}

outcome remove_host_keys(piece& p) {
    const std::wstring keys[] = {plugins_key, host_key, host_vendor_key};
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

outcome write_host_keys(install_run& run) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (!reg_key_exists(hive, host_key))
            add_key(run.wrote, piece_kind::host_keys, hive, host_key);
    return std::nullopt;
}

void take_back_host_keys(piece& p) {
    remove_host_keys(p);
}

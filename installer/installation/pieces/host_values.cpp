#include "host_values.h"

#include "installation/host_entry.h"
#include "platform/install_log.h"
#include "platform/modRegistry.h"
#include "win/same_path.h"

using win::same_path;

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
    log_line(L"deleted " + describe_host_value(p));
    return std::nullopt;
}

namespace {

bool write_host_value(install_run& run, HKEY hive) {
    piece value;
    value.kind = piece_kind::host_value;
    value.hive = hive;
    value.path = plugins_key;
    value.value = plugin_name;
    const bool there = reg_value_exists(hive, plugins_key, plugin_name);
    const bool written = SetRegString(hive, value.path, value.value, prog_id);
    const DWORD error = GetLastError();
    log_line(
        describe_host_value(value) + L": " +
        (written ? std::wstring(L"written") : L"not written, error " + std::to_wstring(error)));
    if (written && !there)
        run.wrote.push_back(std::move(value));
    SetLastError(error);
    return written;
}

outcome write_host_values_now(install_run& run) {
    const bool machine = write_host_value(run, HKEY_LOCAL_MACHINE);
    const bool user = write_host_value(run, HKEY_CURRENT_USER);
    // One hive is enough (a limited user cannot write the local machine's);
    // with neither, the host would never load the plug-in.
    if (!machine && !user)
        return last_error();
    return std::nullopt;
}

} // namespace

outcome write_host_values(install_run& run) {
    log_start(L"writing the host's RegisteredPlugins values");
    return log_end(write_host_values_now(run));
}

void take_back_host_value(piece& p) {
    took_back(describe_host_value(p), delete_reg_value(p.hive, p.path, p.value));
}

HKEY entry_hive_to_come() {
    return GetRegString(HKEY_LOCAL_MACHINE, plugins_key, plugin_name, L"") == prog_id ||
                   can_change_reg_values(HKEY_LOCAL_MACHINE, plugins_key)
               ? HKEY_LOCAL_MACHINE
               : HKEY_CURRENT_USER;
}

HKEY entry_hive() {
    return GetRegString(HKEY_LOCAL_MACHINE, plugins_key, plugin_name, L"") == prog_id
               ? HKEY_LOCAL_MACHINE
               : HKEY_CURRENT_USER;
}

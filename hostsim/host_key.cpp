/*
 * Reads the host's key from both hives into one listing, and creates it in a chosen hive.
 * read_host_listing visits HKLM and then HKCU, collects each hive's sorted plug-ins through
 * read_registered, and leaves out display names that are already listed. write_host_setup makes
 * the key, then PluginDir, then RegisteredPlugins, and stops at the first error without undoing
 * the earlier steps.
 */
#include "host_key.h"

#include "console.h"

#include "win/unique.h"

#include <algorithm>

namespace hostsim {

namespace {

const wchar_t host_key[] = L"Software\\Patchou\\MsgPlus2";

// Every string other than exactly "HKLM" selects HKEY_CURRENT_USER, "hklm" included.
HKEY root_of(const std::u16string& hive) {
    return hive == u"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// False when the value is missing or is not a string. REG_EXPAND_SZ is taken
// as written: the host's values are plain strings.
bool read_string(HKEY key, const wchar_t* name, std::u16string& out) {
    DWORD type = 0, size = 0;
    // Without a buffer this call only reports the type and the size in bytes.
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    // The value may grow between the size query and the read. ERROR_MORE_DATA then leaves the size
    // needed in got, and the next round allocates that much; after four rounds the value counts as
    // unreadable.
    for (int tries = 0; rc == ERROR_SUCCESS && tries < 4; ++tries) {
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return false;
        // The extra unit also covers an odd size: 5 bytes give 5 / 2 + 1 = 3 units, which hold 6
        // bytes.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &got);
        if (rc == ERROR_MORE_DATA) {
            size = got;
            rc = ERROR_SUCCESS;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            return false;
        // The stored data need not end in a terminator, or may hold several.
        buffer.resize(got / sizeof(wchar_t));
        out = u16(buffer.c_str());
        return true;
    }
    return false;
}

// The ordinal comparison ignores case without consulting the user's locale, so the order does not
// depend on language settings.
bool less_nocase(const listed_plugin& a, const listed_plugin& b) {
    return CompareStringOrdinal(wz(a.display_name), static_cast<int>(a.display_name.size()),
                                wz(b.display_name), static_cast<int>(b.display_name.size()),
                                TRUE) == CSTR_LESS_THAN;
}

bool same_name(const std::u16string& a, const std::u16string& b) {
    return CompareStringOrdinal(wz(a), static_cast<int>(a.size()), wz(b),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::vector<listed_plugin> read_registered(HKEY host, const std::u16string& hive) {
    std::vector<listed_plugin> found;
    win::unique_hkey key;
    if (RegOpenKeyExW(host, L"RegisteredPlugins", 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return found;
    for (DWORD index = 0;; ++index) {
        // Value names are at most 16383 characters.
        std::wstring name(16384, L'\0');
        // name_len goes in as the room in the buffer, terminator included, and comes back as the
        // length without it, so it must be set afresh for each value.
        DWORD name_len = static_cast<DWORD>(name.size()), type = 0;
        if (RegEnumValueW(key.get(), index, &name[0], &name_len, nullptr, &type, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        listed_plugin p;
        p.hive = hive;
        p.display_name = u16(name.c_str(), name_len);
        // A value that cannot name a plug-in stays in the list with its problem noted. It still
        // takes part in the comparison of names between hives.
        if (!read_string(key.get(), name.c_str(), p.progid))
            p.problem = u"not a string value";
        else if (p.progid.empty())
            p.problem = u"empty ProgID";
        found.push_back(std::move(p));
    }
    // Enumeration order is the registry's own; sorting keeps the output the
    // same on every system.
    std::stable_sort(found.begin(), found.end(), less_nocase);
    return found;
}

} // namespace

host_listing read_host_listing() {
    host_listing listing;
    // The order of the hives decides which entry wins: with "Foo" in HKLM and "foo" in HKCU, only
    // the first is listed.
    for (const char16_t* hive : {u"HKLM", u"HKCU"}) {
        hive_state state;
        state.hive = hive;
        win::unique_hkey host;
        if (RegOpenKeyExW(root_of(hive), host_key, 0, KEY_READ, host.put()) == ERROR_SUCCESS) {
            state.key_present = true;
            state.plugin_dir_set = read_string(host.get(), L"PluginDir", state.plugin_dir);
            for (auto& p : read_registered(host.get(), hive)) {
                const bool listed = std::any_of(
                    listing.plugins.begin(), listing.plugins.end(), [&](const listed_plugin& q) {
                        return same_name(q.display_name, p.display_name);
                    });
                if (!listed)
                    listing.plugins.push_back(std::move(p));
            }
        }
        // Added even when the key could not be opened, so that hives has one entry for each hive,
        // with key_present telling them apart.
        listing.hives.push_back(std::move(state));
    }
    return listing;
}

long write_host_setup(const std::u16string& hive, const std::u16string& plugin_dir,
                      std::u16string& what_failed) {
    win::unique_hkey host;
    // Opens the key if it already exists, so a repeated setup keeps its other contents. The two
    // rights asked for serve the two steps below: setting PluginDir and creating the subkey.
    LONG rc = RegCreateKeyExW(root_of(hive), host_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, host.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        what_failed = u"creating " + hive + u"\\Software\\Patchou\\MsgPlus2";
        return rc;
    }
    // The size is in bytes and includes the terminator: a path of 4 characters is stored as (4 +
    // 1) * 2 = 10 bytes.
    rc = RegSetValueExW(host.get(), L"PluginDir", 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(plugin_dir.c_str()),
                        static_cast<DWORD>((plugin_dir.size() + 1) * sizeof(char16_t)));
    if (rc != ERROR_SUCCESS) {
        what_failed = u"writing PluginDir";
        return rc;
    }
    win::unique_hkey registered;
    rc = RegCreateKeyExW(host.get(), L"RegisteredPlugins", 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_QUERY_VALUE, nullptr, registered.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        what_failed = u"creating RegisteredPlugins";
        return rc;
    }
    return ERROR_SUCCESS;
}

} // namespace hostsim

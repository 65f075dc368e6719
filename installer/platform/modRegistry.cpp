#include "modRegistry.h"

#include "win/registry_tree.h"
#include "win/unique.h"

namespace {

const wchar_t* value_name_for_system(const std::wstring& sValueName) {
    return sValueName == L"*" ? nullptr : sValueName.c_str();
}

// Set once the key is closed, so that nothing can overwrite it.
bool reported(LONG rc) {
    if (rc != ERROR_SUCCESS)
        SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

} // namespace

std::wstring trim_key_path(const std::wstring& sKeyPath) {
    std::wstring path = sKeyPath;
    if (!path.empty() && path.front() == L'\\')
        path.erase(0, 1);
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring GetRegString(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName,
                          const std::wstring& sFallback, REGSAM view) {
    const std::wstring path = trim_key_path(sKeyPath);
    win::unique_hkey key;
    LONG rc = RegOpenKeyExW(hive, path.c_str(), 0, KEY_ALL_ACCESS | view, key.put());
    // A limited user may read the local-machine hive without writing it.
    if (rc == ERROR_ACCESS_DENIED)
        rc = RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, key.put());
    if (rc != ERROR_SUCCESS)
        return sFallback;

    const wchar_t* name = value_name_for_system(sValueName);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return sFallback;

    std::wstring data((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L' ');
    DWORD got = size;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                         &got) != ERROR_SUCCESS)
        return sFallback;
    // The second count is the data's real length should the value have
    // shrunk since the probe; an odd last byte is no whole character.
    data.resize((got < size ? got : size) / sizeof(wchar_t));
    // Only a terminator is dropped: data stored without one keeps its end.
    if (!data.empty() && data.back() == L'\0')
        data.pop_back();
    return data;
}

namespace {

LONG write_string(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName,
                  const std::wstring& sData) {
    win::unique_hkey key;
    LONG rc = RegCreateKeyExW(hive, trim_key_path(sKeyPath).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    const DWORD bytes = static_cast<DWORD>((sData.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), value_name_for_system(sValueName), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(sData.c_str()), bytes);
}

} // namespace

bool SetRegString(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName,
                  const std::wstring& sData) {
    return reported(write_string(hive, sKeyPath, sValueName, sData));
}

namespace {

LONG delete_value(HKEY hive, const std::wstring& sKeyPath, const std::wstring* sValueName) {
    win::unique_hkey key;
    LONG rc = RegOpenKeyExW(hive, trim_key_path(sKeyPath).c_str(), 0, KEY_SET_VALUE, key.put());
    if (rc == ERROR_SUCCESS && sValueName)
        rc = RegDeleteValueW(key.get(), value_name_for_system(*sValueName));
    // Nothing there is nothing to delete.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

} // namespace

bool can_change_reg_values(HKEY hive, const std::wstring& sKeyPath) {
    return reported(delete_value(hive, sKeyPath, nullptr));
}

bool delete_reg_value(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName) {
    return reported(delete_value(hive, sKeyPath, &sValueName));
}

bool delete_reg_tree(HKEY hive, const std::wstring& sKeyPath, REGSAM view) {
    const std::wstring path = trim_key_path(sKeyPath);
    // An empty path would be the hive itself.
    if (path.empty())
        return reported(ERROR_INVALID_PARAMETER);
    const LONG rc = win::delete_tree(hive, path.c_str(), view);
    return reported(rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc);
}

bool reg_key_exists(HKEY hive, const std::wstring& sKeyPath, REGSAM view) {
    win::unique_hkey key;
    const LONG rc =
        RegOpenKeyExW(hive, trim_key_path(sKeyPath).c_str(), 0, KEY_QUERY_VALUE | view, key.put());
    return rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND;
}

bool reg_value_exists(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName) {
    win::unique_hkey key;
    if (RegOpenKeyExW(hive, trim_key_path(sKeyPath).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return false;
    return RegQueryValueExW(key.get(), value_name_for_system(sValueName), nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

bool delete_reg_key_if_empty(HKEY hive, const std::wstring& sKeyPath) {
    const std::wstring path = trim_key_path(sKeyPath);
    if (path.empty())
        return false;
    {
        win::unique_hkey key;
        LONG rc = RegOpenKeyExW(hive, path.c_str(), 0, KEY_QUERY_VALUE, key.put());
        if (rc == ERROR_FILE_NOT_FOUND)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        DWORD subkeys = 0, values = 0;
        rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS || subkeys != 0 || values != 0)
            return false;
    }
    const LONG rc = RegDeleteKeyW(hive, path.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// The installer's registry routines: read and write a string, and the checks
// and deletions that the removal makes on values and key trees. The entry in
// Apps and Features writes its values through its own key handle.
#pragma once

#include <windows.h>

#include <string>

// The value name "*" stands for the key's default (unnamed) value.

// The value's text, or sFallback whenever it cannot be read. Opens the key
// with full access and, only when that is refused, once more read-only.
// view may name one registry view of 64-bit Windows (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY); by default the program's own.
std::wstring GetRegString(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName,
                          const std::wstring& sFallback, REGSAM view = 0);

// Writes sData as REG_SZ, creating the key and every missing key above it.
// On false the thread's last error holds the registry's error code.
bool SetRegString(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName,
                  const std::wstring& sData);

// Whether the values of the key may be set and deleted. A key that is not
// there has no values to change: true. On false the thread's last error
// holds the registry's error code.
bool can_change_reg_values(HKEY hive, const std::wstring& sKeyPath);

// Deletes the value; one that is not there, or whose key is not there,
// counts as deleted. On false the thread's last error holds the registry's
// error code.
bool delete_reg_value(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName);

// Deletes the key with everything below it; a key that is not there counts
// as deleted. As much goes as can; on false the thread's last error holds
// the first failure's code. view as for GetRegString.
bool delete_reg_tree(HKEY hive, const std::wstring& sKeyPath, REGSAM view = 0);

// Whether the key is there. A key that cannot be opened for another reason
// (no right to read it) is there. view as for GetRegString.
bool reg_key_exists(HKEY hive, const std::wstring& sKeyPath, REGSAM view = 0);

// Whether the key holds the value ("*": its default value).
bool reg_value_exists(HKEY hive, const std::wstring& sKeyPath, const std::wstring& sValueName);

// Deletes the key when it holds no value and no subkey. True when the key
// is gone afterwards.
bool delete_reg_key_if_empty(HKEY hive, const std::wstring& sKeyPath);

// sKeyPath without one leading and then one trailing backslash.
std::wstring trim_key_path(const std::wstring& sKeyPath);

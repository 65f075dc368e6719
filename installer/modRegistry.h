// The installer's only way into the registry: read a string with a fallback,
// write a string creating every missing key, delete a value, and tidy a key
// path.
#pragma once

#include <windows.h>

#include <string>

// The value name "*" stands for the key's default (unnamed) value.

// The value's text, or sFallback whenever it cannot be read. Opens the key
// with full access and, only when that is refused, once more read-only.
// view may name one registry view of 64-bit Windows (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY); by default the program's own.
std::wstring GetRegString(HKEY hive, std::wstring sKeyPath, std::wstring sValueName,
                          std::wstring sFallback, REGSAM view = 0);

// Writes sData as REG_SZ, creating the key and every missing key above it.
// On false the thread's last error holds the registry's error code.
bool SetRegString(HKEY hive, std::wstring sKeyPath, std::wstring sValueName, std::wstring sData);

// Whether the values of the key may be set and deleted. A key that is not
// there has no values to change: true. On false the thread's last error
// holds the registry's error code.
bool CanChangeRegValues(HKEY hive, std::wstring sKeyPath);

// Deletes the value; one that is not there, or whose key is not there,
// counts as deleted. On false the thread's last error holds the registry's
// error code.
bool DeleteRegValue(HKEY hive, std::wstring sKeyPath, std::wstring sValueName);

// Deletes the key with everything below it; a key that is not there counts
// as deleted. Stops at the first key that cannot be deleted, with the
// thread's last error holding the registry's error code. view as for
// GetRegString.
bool DeleteRegTree(HKEY hive, std::wstring sKeyPath, REGSAM view = 0);

// Whether the key is there. A key that cannot be opened for another reason
// (no right to read it) is there. view as for GetRegString.
bool RegKeyExists(HKEY hive, std::wstring sKeyPath, REGSAM view = 0);

// Whether the key holds the value ("*": its default value).
bool RegValueExists(HKEY hive, std::wstring sKeyPath, std::wstring sValueName);

// Deletes the key when it holds no value and no subkey. True when the key
// is gone afterwards.
bool DeleteRegKeyIfEmpty(HKEY hive, std::wstring sKeyPath);

// sKeyPath without one leading and then one trailing backslash.
std::wstring TrimKeyPath(std::wstring sKeyPath);

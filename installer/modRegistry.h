// The installer's only way into the registry: read a string with a fallback,
// write a string creating every missing key, and tidy a key path.
#pragma once

#include <windows.h>

#include <string>

// The value name "*" stands for the key's default (unnamed) value.

// The value's text, or sFallback whenever it cannot be read. Opens the key
// with full access and, only when that is refused, once more read-only.
std::wstring GetRegString(HKEY hive, std::wstring sKeyPath, std::wstring sValueName,
                          std::wstring sFallback);

// Writes sData as REG_SZ, creating the key and every missing key above it.
// On false the thread's last error holds the registry's error code.
bool SetRegString(HKEY hive, std::wstring sKeyPath, std::wstring sValueName, std::wstring sData);

// sKeyPath without one leading and then one trailing backslash.
std::wstring TrimKeyPath(std::wstring sKeyPath);

// What ties the installer to the host and to the plug-in: the names, the
// host's plug-in directory as the installer finds it, and the message that
// tells a running host to reload.
#pragma once

#include "platform/failure.h"

#include <string>

extern const wchar_t host_vendor_key[];  // the host's vendor's key, above host_key
extern const wchar_t host_key[];         // in both hives
extern const wchar_t plugin_dir_value[]; // host_key's value that names the plug-in folder
extern const wchar_t plugins_key[];      // the host's list of plug-ins
extern const wchar_t plugin_name[];      // the plug-in's value in that list
extern const wchar_t prog_id[];          // its data: the plug-in's ProgID
// The class that ProgID names, the plug-in's type library and its one
// interface, as the registry writes their GUIDs.
extern const std::wstring class_id;
extern const std::wstring type_lib_id;
extern const std::wstring interface_id;

// PluginDir from the local machine, or from the current user when that gives
// the empty string; exactly as stored.
std::wstring read_plugin_dir();

// Whether this is 64-bit Windows, where a 32-bit program has a registry view
// of its own and the 64-bit one is another.
bool on_64bit_windows();

// A 32-bit host reads the 32-bit registry only, so a PluginDir that a 64-bit
// program wrote into the 64-bit one is rightly not found. When that is why
// bad (no_plugin_dir) came about, its description says so. That PluginDir is
// only named, never used.
void explain_missing_plugin_dir(failure& bad);

// Tells every running host that the list of plug-ins has changed, so that it
// reloads them.
void NotifyPluginChange();

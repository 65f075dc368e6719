// The names that tie the installer to the host and to the plug-in, and the
// host's plug-in directory as the installer finds it.
#pragma once

#include <string>

extern const wchar_t kBoxTitle[];    // the title of the installer's own boxes
extern const wchar_t kHostKey[];     // in both hives
extern const wchar_t kPluginsKey[];  // the host's list of plug-ins
extern const wchar_t kPluginName[];  // the plug-in's value in that list
extern const wchar_t kProgId[];      // its data: the plug-in's ProgID
extern const wchar_t kClassId[];     // the class that ProgID names, as the plug-in registers it
extern const wchar_t kTypeLibId[];   // the plug-in's type library
extern const wchar_t kInterfaceId[]; // and its one interface

// PluginDir from the local machine, or from the current user when that gives
// the empty string; exactly as stored.
std::wstring read_plugin_dir();

// What ties the installer to the host and to the plug-in: the names, the
// host's plug-in directory as the installer finds it, and the message that
// tells a running host to reload.
#pragma once

#include <string>

extern const wchar_t kHostKey[];    // in both hives
extern const wchar_t kPluginsKey[]; // the host's list of plug-ins
extern const wchar_t kPluginName[]; // the plug-in's value in that list
extern const wchar_t kProgId[];     // its data: the plug-in's ProgID
// The class that ProgID names, the plug-in's type library and its one
// interface, as the registry writes their GUIDs.
extern const std::wstring kClassId;
extern const std::wstring kTypeLibId;
extern const std::wstring kInterfaceId;

// PluginDir from the local machine, or from the current user when that gives
// the empty string; exactly as stored.
std::wstring read_plugin_dir();

// Tells every running host that the list of plug-ins has changed, so that it
// reloads them.
void NotifyPluginChange();

// The installation, from the plug-in directory that the window read.
#pragma once

#include "install_view.h"

#include <string>

// Installs into plugin_dir, reporting through view: the installation's
// table walked in its order, each row checked before the first one writes.
// True once everything is in place and view.installed() has been told. On a
// failure what this run wrote has been taken back (an earlier plug-in file
// that it replaced is back), and view.failed() has been told.
bool run_installation(install_view& view, const std::wstring& plugin_dir);

// The installation, from the plug-in directory that the window read.
#pragma once

#include "install_view.h"

#include <string>

// Installs into plugin_dir, reporting through view. True once everything is
// in place and view.installed() has been told; on a failure view.failed()
// has been told.
bool run_installation(install_view& view, const std::wstring& plugin_dir);

// The installer's exit codes: those that Windows Installer gives the same
// outcomes, which is what deployment tools read.
#pragma once

#include <windows.h>

const int exit_success = ERROR_SUCCESS;                         // 0
const int exit_cancelled = ERROR_INSTALL_USEREXIT;              // 1602
const int exit_failed = ERROR_INSTALL_FAILURE;                  // 1603
const int exit_already_running = ERROR_INSTALL_ALREADY_RUNNING; // 1618
const int exit_unknown_switch = ERROR_INVALID_PARAMETER;        // 87
// As msiexec ends when its /l log cannot be written.
const int exit_log_failure = ERROR_INSTALL_LOG_FAILURE; // 1622

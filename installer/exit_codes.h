// The installer's exit codes: those that Windows Installer gives the same
// outcomes, which is what deployment tools read.
#pragma once

#include <windows.h>

const int kExitSuccess = ERROR_SUCCESS;                        // 0
const int kExitCancelled = ERROR_INSTALL_USEREXIT;             // 1602
const int kExitFailed = ERROR_INSTALL_FAILURE;                 // 1603
const int kExitAlreadyRunning = ERROR_INSTALL_ALREADY_RUNNING; // 1618
const int kExitUnknownSwitch = ERROR_INVALID_PARAMETER;        // 87

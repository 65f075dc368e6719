// The removal: undoes exactly what an installation writes.
#pragma once

#include "platform/failure.h"

#include <string>

// Asks first and reports in a box unless silent. Returns the exit code.
// running_copy is the entry's copy of the installer that a removal from the
// entry runs from, left for the caller to delete once it has ended; on a
// failure, error_text (when given) takes the error box's text, and the
// caller, which shows that box or not, logs it.
int Uninstall(bool silent, const std::wstring& running_copy = L"",
              std::wstring* error_text = nullptr);

// The removal's boxes, for a removal whose work runs in another process:
// the confirmation (true for Yes), and the box that tells its outcome.
bool confirm_removal();
void show_removal_outcome(int exit_code, const std::wstring& error_text);
std::wstring removal_error_text(const failure& bad);

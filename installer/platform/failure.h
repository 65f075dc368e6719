// How the installer's steps report a failure to its one error path.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// A positive number is a Windows error code with the system's text for it; a
// negative one is a failure of the installer's own, with its own text.
struct failure {
    long number;
    std::wstring description;
};
using outcome = std::optional<failure>;

// The installer's own failure numbers.
const long no_plugin_dir = -1;
const long unsafe_plugin_dir = -2;
const long registration_failed = -3;
const long relative_plugin_dir = -4;
const long plugin_path_too_long = -5;
// Something of ours was still there after the step that removes it had
// succeeded (Wine's DeleteFileW reports an immutable file as deleted).
const long still_there = -6;
const long linked_plugin_file = -7;
// The temporary copy that a removal from the entry hands its work to ended
// without saying how the removal went, or was changed before it could run.
const long relay_failed = -8;
// Another program's piece is where the installation must write one of its
// own: it stops before anything changes, and leaves that piece as it is.
const long foreign_piece = -9;

// A failed call that left no error code behind must still not read as
// "The operation completed successfully."
failure windows_failure(DWORD code, DWORD when_unset = ERROR_GEN_FAILURE);
failure last_error(DWORD when_unset = ERROR_GEN_FAILURE);

// The error box's text: the failure's number and description between the
// fixed texts, which name what failed.
enum class failed_task { installation, removal };
std::wstring error_box_text(const failure& bad, failed_task task = failed_task::installation);

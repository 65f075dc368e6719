// The one way out of the installer once it runs.
#pragma once

// Waits (a while) for a regsvr32 that the installer started, so that nothing
// the installer began still changes the machine once its exit code is out,
// logs the exit code and ends the process.
[[noreturn]] void end_program(int exit_code);

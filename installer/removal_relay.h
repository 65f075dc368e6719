// A removal started from the entry's copy of the installer. A running
// program cannot delete its own file, so the copy hands the work to a copy
// of itself in the temporary folder and waits for the outcome, which becomes
// its own exit code: a deployment tool waits for the process that it started
// and reads that process's code. The temporary copy removes everything but
// the running copy, reports, waits for the first process to end, and then
// deletes that copy and its folder. Only the temporary copy is left, running
// until it ends; it is deleted at the next restart.
#pragma once

#include "command_line.h"

// Whether this process runs from the copy of an entry.
bool running_from_entry_copy();

// The first process: the confirmation box, the hand-over, and the box that
// tells the outcome. Returns the removal's exit code.
int remove_through_temporary_copy(const installer_options& options);

// The temporary copy, started with "/relay HANDOVER". Silent: the first
// process shows the boxes.
int relayed_removal(const installer_options& options);

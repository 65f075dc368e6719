// A removal started from the entry's copy of the installer. A running
// program cannot delete its own file, so the copy hands the work to a copy
// of itself in the temporary folder and waits for the outcome, which becomes
// its own exit code: a deployment tool waits for the process that it started
// and reads that process's code. The temporary copy takes the installer lock
// from the first process, removes everything but the running copy, reports,
// waits for the first process to end, and then deletes that copy and its
// folder.
//
// The temporary copy's own file outlives it, and may outlive a first process
// that is ended from outside. So it is scheduled for deletion at the next
// restart as soon as it is written, where the user may schedule (an
// administrator); the first process deletes it once it has ended without
// success; and every run of the installer, under the lock, deletes the
// temporary copies of ours that no process runs, which is what clears a
// standard user's.
#pragma once

#include "command_line.h"

// Whether this process runs from the copy of an entry.
bool running_from_entry_copy();

// The first process: the confirmation box, the hand-over, and the box that
// tells the outcome. Returns the removal's exit code.
int remove_through_temporary_copy(const installer_options& options);

// The temporary copy, started with "/relay HANDOVER". Silent: the first
// process shows the boxes. A hand-over that is not one of ours (empty,
// malformed, or from any process but a first process of ours that started
// this one) is refused with 87 before anything changes.
int relayed_removal(const installer_options& options);

// Deletes the temporary copies that earlier removals left in the user's
// temporary folder: files of our name there, holding this program's bytes,
// that no process runs. Called with the installer lock held.
void delete_stale_temporary_copies();

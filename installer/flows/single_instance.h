// One installer of the plug-in at a time, on the whole machine: two at once
// would write the same file and the same registry values, and one's regsvr32
// could hold the file that the other is replacing.
#pragma once

// Takes the machine-wide installer lock for the life of the process, waiting
// up to wait_ms for it. False when another installer of the plug-in holds it;
// the log then says which lock.
bool take_installer_lock(unsigned long wait_ms = 0);

// Lets go of the lock: a removal from the entry hands it to its temporary
// copy, which takes it before it changes anything.
void release_installer_lock();

// The box that says another installer is running (nothing when silent).
void show_already_running(bool silent);

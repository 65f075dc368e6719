// One installer of the plug-in at a time, on the whole machine: two at once
// would write the same file and the same registry values, and one's regsvr32
// could hold the file that the other is replacing.
#pragma once

// Takes the machine-wide installer lock for the life of the process, waiting
// up to wait_ms for it. False when another installer of the plug-in holds it.
bool take_installer_lock(unsigned long wait_ms = 0);

// The box that says another installer is running (nothing when silent).
void show_already_running(bool silent);

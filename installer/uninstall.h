// The removal: undoes exactly what an installation writes.
#pragma once

// Asks first and reports in a box unless silent. Returns the exit code.
int Uninstall(bool silent);

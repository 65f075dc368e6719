// The system's COM registration tool, run on the plug-in file and waited for.
#pragma once

#include <functional>
#include <string>

// Runs "regsvr32 SWITCHES /s FILE" from the system directory, by its full path
// and in that directory, so that nothing is loaded from the folder that the
// installer was started from. Waits for it to end; while it runs, pump (when
// given) is called whenever messages arrive. Returns false, with the thread's
// last error set, when the tool cannot be started or waited for; otherwise
// exit_code is the tool's exit code.
bool run_regsvr32(const std::wstring& switches, const std::wstring& file,
                  const std::function<void()>& pump, unsigned long& exit_code);

// Waits, for at most timeout_ms, for the regsvr32 that run_regsvr32 is
// waiting for, should the program be ending from inside that wait.
void wait_for_regsvr32(unsigned long timeout_ms = 30000);

// A COM server registers and unregisters itself in the local machine's class
// registry, which only an administrator may write; regsvr32's exit code does
// not say why it failed, so the keys are asked. False when they refuse.
bool may_write_class_registry();

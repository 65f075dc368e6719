#include "end_program.h"

#include "install_log.h"
#include "regsvr32.h"

#include <windows.h>

void end_program(int exit_code) {
    wait_for_regsvr32();
    log_exit(exit_code);
    ExitProcess(static_cast<UINT>(exit_code));
}

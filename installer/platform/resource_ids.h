// The ids of the installer's own resources, for its resource script and the
// code that reads them.
#pragma once

// The installer's icon group and payload resource.
#define IDI_INSTALLER 1
#define IDR_PAYLOAD 101

// The host SDK's module of declarations for talking to the host's windows.
// The plug-in sends the host nothing, so nothing here is called; it is kept
// as the SDK has it. Only the declarations are named: no call means user32
// never enters the import table.
#pragma once

#include <windows.h>

namespace MPPluginConst {

using ::RegisterWindowMessageA;
using ::SendMessageA;

// Registered window message by which the host shows a toast.
constexpr char display_toast_message[] = "MessengerPlus_DisplayToast";

} // namespace MPPluginConst

// The host's hidden top-level window, which hears "MessengerPlus_PluginChange"
// broadcasts: only top-level windows get them, so no message-only window.
#pragma once

#include <functional>
#include <optional>

namespace hostsim {

// Calls on_change(wParam, lParam) for each message, on this thread, after the
// message has left the window procedure. Waits until seconds have passed or
// count messages have arrived. ready runs once the window exists. Returns the
// number of messages, or -1 (after reporting) when the window cannot be made.
long listen_for_changes(unsigned long seconds, std::optional<unsigned long> count,
                        const std::function<void()>& ready,
                        const std::function<void(unsigned long, long)>& on_change);

} // namespace hostsim

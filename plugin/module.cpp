// The objects alive in the DLL, counted for DllCanUnloadNow.
#include "module.h"

namespace module {

namespace {
volatile LONG live_objects = 0;
} // namespace

void object_created() noexcept {
    InterlockedIncrement(&live_objects);
}

void object_destroyed() noexcept {
    InterlockedDecrement(&live_objects);
}

bool objects_alive() noexcept {
    return live_objects != 0;
}

} // namespace module

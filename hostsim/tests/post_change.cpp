// post_change [COUNT]: posts "MessengerPlus_PluginChange" COUNT times (1 if
// not given) to every top-level window, from a process other than the host,
// with the all-bits-set window handle that the installer uses.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    const UINT message = RegisterWindowMessageA("MessengerPlus_PluginChange");
    if (message == 0) {
        std::fprintf(stderr, "post_change: RegisterWindowMessage failed: %lu\n", GetLastError());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (!PostMessageA(reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), message, 0, 0)) {
            std::fprintf(stderr, "post_change: PostMessage failed: %lu\n", GetLastError());
            return 1;
        }
    }
    return 0;
}

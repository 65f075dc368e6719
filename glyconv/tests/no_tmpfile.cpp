// Preloaded into glyconv by its tests: open() refuses O_TMPFILE as a file
// system without unnamed files does, and passes everything else on.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

using open_fn = int (*)(const char*, int, ...);

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

// With 64-bit offsets everywhere, open64 is the same call under another name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

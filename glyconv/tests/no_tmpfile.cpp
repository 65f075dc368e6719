// Preloaded into glyconv by its tests: open() refuses O_TMPFILE as a file
// system without unnamed files does, and passes everything else on.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

using open_fn = int (*)(const char*, int, ...);

int refuse_or_pass(const char* symbol, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static open_fn next_open = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    static open_fn next_open64 = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open64"));
    open_fn next = symbol[4] ? next_open64 : next_open;
    return next(path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return refuse_or_pass("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return refuse_or_pass("open64", path, flags, mode);
}

// Preloaded into a program (LD_PRELOAD) to play a file system without unnamed files:
// open() with O_TMPFILE fails with EOPNOTSUPP, as it does on such a file system, so
// that the programs' fallback to hidden temporary names can be tested here.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int open_unless_unnamed(const char* name, const char* path, int flags, va_list args) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
    auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_unless_unnamed("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_unless_unnamed("open64", path, flags, args);
    va_end(args);
    return fd;
}

// Loaded into a test with LD_PRELOAD: while QUELVANE_TEST_NO_ENTROPY is set, opening /dev/urandom
// fails as it does in a process that has run out of file descriptors (EMFILE). The Firebird client
// opens it for every login it makes to a server.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char *path)
{
    const char *on = std::getenv("QUELVANE_TEST_NO_ENTROPY");
    return on && *on && path && std::strcmp(path, "/dev/urandom") == 0;
}

using Open = int (*)(const char *, int, ...);

int passOn(const char *name, Open &real, const char *path, int flags, std::va_list modes)
{
    if (!real)
        real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    if (refused(path)) {
        errno = EMFILE;
        return -1;
    }
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(modes, int) : 0;
    return real(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    static Open real;
    std::va_list modes;
    va_start(modes, flags);
    const int fd = passOn("open", real, path, flags, modes);
    va_end(modes);
    return fd;
}

extern "C" int open64(const char *path, int flags, ...)
{
    static Open real;
    std::va_list modes;
    va_start(modes, flags);
    const int fd = passOn("open64", real, path, flags, modes);
    va_end(modes);
    return fd;
}

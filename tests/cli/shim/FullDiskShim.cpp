// Preloaded into a program under test, this makes the disk look full below chosen directories:
// every call that would put bytes into a file there fails with ENOSPC. The directories are the
// ':'-separated absolute, canonical paths in KURINOS_FULL_DISK_DIRS; other files, pipes and the
// terminal are written as usual. With KURINOS_FULL_DISK_MODE=sync the writes succeed and only
// fsync and fdatasync fail, as on file systems that find out when the data goes out.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A path matches when it equals the directory or lies below it: the byte after the matched prefix
// must be '/' or the end, so with dir "/tmp/a" the path "/tmp/a/x" matches and "/tmp/ab/x" does
// not. A zero length, as from an empty entry between two colons, never matches.
bool UnderDirectory(const char* path, const char* dir, size_t length) {
    return length > 0 && std::strncmp(path, dir, length) == 0 &&
           (path[length] == '/' || path[length] == '\0');
}

// Read on every call, so the mode follows the environment as it is at the time of each write.
bool SyncOnly() {
    const char* mode = std::getenv("KURINOS_FULL_DISK_MODE");
    return mode && std::strcmp(mode, "sync") == 0;
}

// Resolves the descriptor to its path through the /proc/self/fd link and tests it against each
// listed directory in turn; an unset or empty list, or a descriptor whose link cannot be read,
// counts as not full and lets the call through.
bool Full(int fd) {
    const char* dirs = std::getenv("KURINOS_FULL_DISK_DIRS");
    if (!dirs || !*dirs)
        return false;
    // Enough for the fixed prefix plus the decimal digits of any int.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    // readlink does not terminate what it returns, so one byte is kept free for the terminator set
    // below.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    // With dirs "/a:/b/c" the first pass compares "/a" with length 2, then start moves past the
    // colon and "/b/c" is compared with its strlen of 4; with no colon left, a miss there ends the
    // loop with false.
    for (const char* start = dirs;;) {
        const char* end = std::strchr(start, ':');
        const size_t length = end ? size_t(end - start) : std::strlen(start);
        if (UnderDirectory(path, start, length))
            return true;
        if (!end)
            return false;
        start = end + 1;
    }
}

// RTLD_NEXT finds the symbol in the objects loaded after this one, which is the function the call
// would have reached without the preload.
template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Fails like a full disk, with ENOSPC and -1, except in sync mode; it comes before the lookup so a
// matching descriptor never reaches the real function.
#define FAIL_WHEN_FULL(fd)         \
    if (!SyncOnly() && Full(fd)) { \
        errno = ENOSPC;            \
        return -1;                 \
    }

// Ignores the mode: a sync on a listed directory fails in both modes.
#define FAIL_SYNC_WHEN_FULL(fd) \
    if (Full(fd)) {             \
        errno = ENOSPC;         \
        return -1;              \
    }

extern "C" {

// Each wrapper resolves its real function once, in a function-local static, on the first call that
// passes the check.
ssize_t write(int fd, const void* buf, size_t count) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return real(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return real(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return real(fd, iov, count, offset);
}

// Reserving space counts as writing, so it fails like a write.
int fallocate(int fd, int mode, off_t offset, off_t length) {
    FAIL_WHEN_FULL(fd)
    static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    return real(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    // Reports the error instead of setting errno.
    if (!SyncOnly() && Full(fd))
        return ENOSPC;
    static const auto real = Real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return real(fd, offset, length);
}

// Only the destination is checked: copying out of a listed directory still works.
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags) {
    FAIL_WHEN_FULL(out)
    static const auto real =
        Real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    return real(in, inOffset, out, outOffset, length, flags);
}

// Here the destination is the first parameter, unlike copy_file_range.
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    FAIL_WHEN_FULL(out)
    static const auto real = Real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    return real(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
    FAIL_WHEN_FULL(out)
    static const auto real = Real<ssize_t (*)(int, int, off64_t*, size_t)>("sendfile64");
    return real(out, in, offset, count);
}

// fsync and fdatasync fail in both modes, so in the default mode a program sees its writes and its
// sync fail alike.
int fsync(int fd) {
    FAIL_SYNC_WHEN_FULL(fd)
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    FAIL_SYNC_WHEN_FULL(fd)
    static const auto real = Real<int (*)(int)>("fdatasync");
    return real(fd);
}

}  // extern "C"

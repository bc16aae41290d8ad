/*
 * Defines the C library's file calls in the test program itself, so calls bound to these names
 * arrive here first. Each wrapper asks ShouldFail whether to report an error, and otherwise
 * forwards to the next definition of the same name, found through dlsym. The arming functions and
 * the wrappers share plain globals without locking. A proof arms a fault, runs the code under
 * test, then calls Disarm for the count and Fired for the outcome.
 */
#include "tests/proofs/libc_faults.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

unsigned g_mask = 0;
int g_target = 0;
int g_calls = 0;
bool g_fired = false;
bool g_kill = false;
bool g_full = false;
// Kept as the caller's pointer, not a copy, so the string must outlive the armed period. Null
// means no path filter.
const char* g_suffix = nullptr;

// Counts a call only if its kind is armed, and all armed kinds share one counter. With kWrite |
// kFsync and n = 3, the sequence write, fsync, write fails at the second write, and a fourth call
// passes unless g_full is set. The count is at least 1 when compared, so n = 0 without g_full
// matches nothing.
bool ShouldFail(unsigned kind)
{
    if ((g_mask & kind) == 0) return false;
    ++g_calls;
    if ((g_full && g_calls >= g_target) || g_calls == g_target) {
        if (g_kill) ::raise(SIGKILL);
        g_fired = true;
        return true;
    }
    return false;
}

// Whether a call on path is one the armed faults are for.
bool ForPath(const char* path)
{
    if (g_suffix == nullptr) return true;
    if (path == nullptr) return false;
    const std::size_t length = std::strlen(path), suffix = std::strlen(g_suffix);
    return length >= suffix && std::strcmp(path + length - suffix, g_suffix) == 0;
}

// RTLD_NEXT skips this program's own definition; a plain lookup of the name could find the wrapper
// again and recurse without end. Each wrapper keeps the result in a static, so the lookup runs
// once.
template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace faults {

void Arm(unsigned mask, int n)
{
    g_kill = false;
    g_full = false;
    g_calls = 0;
    g_target = n;
    g_fired = false;
    g_suffix = nullptr;
    g_mask = mask;
}

void ArmFull(unsigned mask) { ArmFullFrom(mask, 1); }

void ArmFullFrom(unsigned mask, int n)
{
    // Arm clears g_full and g_kill, so the mode flag has to be set after it.
    Arm(mask, n);
    g_full = true;
}

void ArmKill(unsigned mask, int n)
{
    Arm(mask, n);
    g_kill = true;
}

void ArmFullFor(unsigned mask, const char* suffix)
{
    ArmFull(mask);
    g_suffix = suffix;
}

// Leaves g_calls and g_fired alone, so Fired still answers afterwards; the next Arm resets both.
int Disarm()
{
    g_mask = 0;
    g_full = false;
    g_suffix = nullptr;
    return g_calls;
}

bool Fired() { return g_fired; }

}  // namespace faults

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    // The test program's own output is never failed.
    if (fd > 2 && ShouldFail(faults::kWrite)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, size);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    static const auto next = Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    if (ShouldFail(faults::kWrite)) {
        errno = ENOSPC;
        return -1;
    }
    return next(out, in, offset, count);
}

int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    if (ShouldFail(faults::kFsync)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int close(int fd)
{
    static const auto next = Next<int (*)(int)>("close");
    if (fd > 2 && ShouldFail(faults::kClose)) {
        next(fd);   // the descriptor is gone either way, as after a failed close
        // Set after the real close, which could overwrite errno.
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int rename(const char* from, const char* to)
{
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    // The path is tested first, so a rename of another file does not advance the count.
    if (ForPath(from) && ShouldFail(faults::kRename)) {
        errno = EIO;
        return -1;
    }
    return next(from, to);
}

int unlink(const char* path)
{
    static const auto next = Next<int (*)(const char*)>("unlink");
    if (ForPath(path) && ShouldFail(faults::kUnlink)) {
        errno = EIO;
        return -1;
    }
    return next(path);
}

int remove(const char* path)
{
    static const auto next = Next<int (*)(const char*)>("remove");
    if (ForPath(path) && ShouldFail(faults::kUnlink)) {
        errno = EIO;
        return -1;
    }
    return next(path);
}

int stat(const char* path, struct stat* status)
{
    static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
    if (ShouldFail(faults::kLook)) {
        errno = EIO;
        return -1;
    }
    return next(path, status);
}

int lstat(const char* path, struct stat* status)
{
    static const auto next = Next<int (*)(const char*, struct stat*)>("lstat");
    if (ShouldFail(faults::kLook)) {
        errno = EIO;
        return -1;
    }
    return next(path, status);
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    static const auto next = Next<ssize_t (*)(const char*, char*, size_t)>("readlink");
    if (ShouldFail(faults::kLook)) {
        errno = EIO;
        return -1;
    }
    return next(path, buffer, size);
}

char* realpath(const char* path, char* resolved)
{
    static const auto next = Next<char* (*)(const char*, char*)>("realpath");
    if (ShouldFail(faults::kLook)) {
        errno = EIO;
        return nullptr;
    }
    return next(path, resolved);
}

}  // extern "C"

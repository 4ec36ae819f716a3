// Preloaded into trelvane-cli by the reliability tests (LD_PRELOAD): watches
// the calls that change files under one folder and can break them.
//
//   TRELVANE_FAULT_ROOT        only paths that begin with it are watched
//   TRELVANE_FAULT_LOG         each watched call is appended as a line,
//                              "<n> <call> <path>[ -> <new path>]", before it runs
//   TRELVANE_FAULT_KILL_AT     the process kills itself with SIGKILL just before
//                              watched call number n (counting from 1) runs
//   TRELVANE_FAULT_FAIL_FSYNC  fsync and fdatasync of a path that matches this
//                              pattern (fnmatch, '*' also matches '/') fail with EIO
//   TRELVANE_FAULT_FAIL_FSYNC_TIMES
//                              only the first n of those fail; the later ones
//                              succeed, as when the disk reports a failure once
//   TRELVANE_FAULT_FAIL_RENAME, TRELVANE_FAULT_FAIL_LINK, TRELVANE_FAULT_FAIL_UNLINK
//                              that call fails with EPERM, as on an immutable
//                              file, when its log text ("<path>" or "<path> ->
//                              <new path>") matches one of these patterns,
//                              separated by '|'
//   TRELVANE_FAULT_FAIL_FCHMOD fchmod of an open file whose path matches one of
//                              these patterns fails with EPERM, as where the
//                              user may not give a file those rights
//   TRELVANE_FAULT_FAIL_STAT   stat, lstat, fstat and fstatat of a path (or an open
//                              file's path) that matches this pattern fail with
//                              EIO, as on a failing disk
//   TRELVANE_FAULT_FAIL_STAT_AFTER
//                              only once a watched call whose log text matches
//                              this pattern has run, so a test can let the
//                              early looks pass and break the later ones
//   TRELVANE_FAULT_PAUSE_AT, TRELVANE_FAULT_PAUSE_FLAG
//                              just before watched call n the process creates
//                              the flag file and waits until it is removed, so
//                              a test can act at that very point
//   TRELVANE_FAULT_FAIL_FLOCK  flock on a folder or file under the root fails
//                              with this error (ENOLCK, EOPNOTSUPP or EINVAL),
//                              as on a network share that has no locks
//   TRELVANE_FAULT_WAIT_FLAG   flock on a folder or file under the root that
//                              finds it locked by another creates this flag
//                              file, then goes on as asked: a test then knows
//                              the command waits for the lock
//
// Watched calls: opening a file for writing, write, fsync, fdatasync,
// rename, renameat, renameat2, link, linkat and unlink. flock, fchmod and the
// stat calls are neither counted nor logged (a command waiting for a lock may
// try it many times; a look changes nothing), only failed when asked.
// The log is written with raw system calls, so it needs nothing of the
// program's state. Calls may come from several threads: each gets a number
// of its own.

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> gCalls{0};
std::atomic<long> gFailedFlushes{0};
std::atomic<bool> gStatArmed{false};  // TRELVANE_FAULT_FAIL_STAT_AFTER's call has run

bool Watched(const char* path) {
  const char* root = std::getenv("TRELVANE_FAULT_ROOT");
  return root != nullptr && *root != '\0' && path != nullptr && std::strncmp(path, root, std::strlen(root)) == 0;
}

// The path an open descriptor stands for; empty when unknown.
void DescriptorPath(int fd, char* path, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, path, size - 1);
  path[n > 0 ? n : 0] = '\0';
}

void Log(long number, const char* call, const char* path, const char* newPath) {
  const char* log = std::getenv("TRELVANE_FAULT_LOG");
  if (log == nullptr) return;
  char line[8192];
  int n = std::snprintf(line, sizeof line, "%ld %s %s%s%s\n", number, call, path, newPath ? " -> " : "",
                        newPath ? newPath : "");
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= sizeof line) n = sizeof line - 1;
  long fd = ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::syscall(SYS_write, fd, line, static_cast<std::size_t>(n));
  ::syscall(SYS_close, fd);
}

// Waits while the flag file exists, after creating it.
void Pause() {
  const char* flag = std::getenv("TRELVANE_FAULT_PAUSE_FLAG");
  if (flag == nullptr) return;
  long fd = ::syscall(SYS_openat, AT_FDCWD, flag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::syscall(SYS_close, fd);
  timespec pause{0, 1000 * 1000};
  while (::syscall(SYS_faccessat, AT_FDCWD, flag, F_OK, 0) == 0) ::nanosleep(&pause, nullptr);
}

// Counts and logs one watched call, and dies or pauses first when it is the chosen one.
// Returns the call's number.
long Step(const char* call, const char* path, const char* newPath = nullptr) {
  const long number = ++gCalls;
  Log(number, call, path, newPath);
  if (const char* after = std::getenv("TRELVANE_FAULT_FAIL_STAT_AFTER"); after != nullptr && !gStatArmed) {
    char text[8192];
    std::snprintf(text, sizeof text, "%s%s%s", path, newPath ? " -> " : "", newPath ? newPath : "");
    if (::fnmatch(after, text, 0) == 0) gStatArmed = true;
  }
  const char* killAt = std::getenv("TRELVANE_FAULT_KILL_AT");
  if (killAt != nullptr && std::atol(killAt) == number) ::kill(::getpid(), SIGKILL);
  const char* pauseAt = std::getenv("TRELVANE_FAULT_PAUSE_AT");
  if (pauseAt != nullptr && std::atol(pauseAt) == number) Pause();
  return number;
}

// True when the watched call is to fail: its text matches one of the
// '|'-separated patterns in `variable`. Logs the failure.
bool Fails(const char* variable, const char* path, const char* newPath = nullptr) {
  const char* patterns = std::getenv(variable);
  if (patterns == nullptr || *patterns == '\0') return false;
  char text[8192];
  std::snprintf(text, sizeof text, "%s%s%s", path, newPath ? " -> " : "", newPath ? newPath : "");
  const char* start = patterns;
  for (;;) {
    const char* end = std::strchr(start, '|');
    char pattern[4096];
    const std::size_t length = end ? static_cast<std::size_t>(end - start) : std::strlen(start);
    if (length < sizeof pattern) {
      std::memcpy(pattern, start, length);
      pattern[length] = '\0';
      if (::fnmatch(pattern, text, 0) == 0) {
        Log(gCalls.load(), "failed", path, newPath);
        errno = EPERM;
        return true;
      }
    }
    if (end == nullptr) return false;
    start = end + 1;
  }
}

bool FsyncFails(const char* path) {
  const char* pattern = std::getenv("TRELVANE_FAULT_FAIL_FSYNC");
  if (pattern == nullptr || *pattern == '\0' || ::fnmatch(pattern, path, 0) != 0) return false;
  const char* times = std::getenv("TRELVANE_FAULT_FAIL_FSYNC_TIMES");
  return times == nullptr || *times == '\0' || ++gFailedFlushes <= std::atol(times);
}

// True when a look at `path` is to fail with EIO (TRELVANE_FAULT_FAIL_STAT).
bool StatFails(const char* path) {
  const char* pattern = std::getenv("TRELVANE_FAULT_FAIL_STAT");
  if (pattern == nullptr || *pattern == '\0' || path == nullptr || !Watched(path)) return false;
  if (::fnmatch(pattern, path, 0) != 0) return false;
  const char* after = std::getenv("TRELVANE_FAULT_FAIL_STAT_AFTER");
  if (after != nullptr && *after != '\0' && !gStatArmed) return false;
  Log(gCalls.load(), "failed", path, nullptr);
  return true;
}

bool DescriptorStatFails(int fd) {
  if (std::getenv("TRELVANE_FAULT_FAIL_STAT") == nullptr) return false;
  char path[4096];
  DescriptorPath(fd, path, sizeof path);
  return StatFails(path);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The error TRELVANE_FAULT_FAIL_FLOCK names, or 0 when flock is to work.
int FlockFailure() {
  const char* name = std::getenv("TRELVANE_FAULT_FAIL_FLOCK");
  if (name == nullptr || *name == '\0') return 0;
  if (std::strcmp(name, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
  if (std::strcmp(name, "EINVAL") == 0) return EINVAL;
  return ENOLCK;
}

// Creates the file TRELVANE_FAULT_WAIT_FLAG names, when it names one.
void RaiseWaitFlag() {
  const char* flag = std::getenv("TRELVANE_FAULT_WAIT_FLAG");
  if (flag == nullptr || *flag == '\0') return;
  long fd = ::syscall(SYS_openat, AT_FDCWD, flag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::syscall(SYS_close, fd);
}

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int Sync(const char* name, int fd) {
  char path[4096];
  DescriptorPath(fd, path, sizeof path);
  if (Watched(path)) {
    const long number = Step(name, path);
    if (FsyncFails(path)) {
      Log(number, "failed", path, nullptr);
      errno = EIO;
      return -1;
    }
  }
  return Next<int (*)(int)>(name)(fd);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Writes(flags) && Watched(path)) Step("open", path);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Writes(flags) && Watched(path)) Step("open", path);
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Writes(flags) && Watched(path)) Step("open", path);
  return Next<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (fd > 2) {
    char path[4096];
    DescriptorPath(fd, path, sizeof path);
    if (Watched(path)) Step("write", path);
  }
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

int fsync(int fd) { return Sync("fsync", fd); }

int fdatasync(int fd) { return Sync("fdatasync", fd); }

int rename(const char* from, const char* to) {
  if (Watched(to)) {
    Step("rename", from, to);
    if (Fails("TRELVANE_FAULT_FAIL_RENAME", from, to)) return -1;
  }
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Watched(to)) {
    Step("rename", from, to);
    if (Fails("TRELVANE_FAULT_FAIL_RENAME", from, to)) return -1;
  }
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (Watched(to)) {
    Step("rename", from, to);
    if (Fails("TRELVANE_FAULT_FAIL_RENAME", from, to)) return -1;
  }
  return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to,
                                                                                  flags);
}

int link(const char* from, const char* to) {
  if (Watched(to)) {
    Step("link", from, to);
    if (Fails("TRELVANE_FAULT_FAIL_LINK", from, to)) return -1;
  }
  return Next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (Watched(to)) {
    Step("link", from, to);
    if (Fails("TRELVANE_FAULT_FAIL_LINK", from, to)) return -1;
  }
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  char path[4096];
  DescriptorPath(fd, path, sizeof path);
  if (!Watched(path) || (operation & (LOCK_SH | LOCK_EX)) == 0) return Next<Flock>("flock")(fd, operation);
  if (const int error = FlockFailure(); error != 0) {
    errno = error;
    return -1;
  }
  // A first try that never waits tells whether another holds the lock.
  if (Next<Flock>("flock")(fd, operation | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return -1;
  RaiseWaitFlag();
  if ((operation & LOCK_NB) != 0) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return Next<Flock>("flock")(fd, operation);
}

int fchmod(int fd, mode_t mode) noexcept {
  char path[4096];
  DescriptorPath(fd, path, sizeof path);
  if (Watched(path) && Fails("TRELVANE_FAULT_FAIL_FCHMOD", path)) return -1;
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

// The looks at a file: each of glibc's names for them.
#define TRELVANE_SHIM_PATH_STAT(name, type)                         \
  int name(const char* path, struct type* st) noexcept {                   \
    if (StatFails(path)) {                                           \
      errno = EIO;                                                   \
      return -1;                                                     \
    }                                                                \
    return Next<int (*)(const char*, struct type*)>(#name)(path, st); \
  }
#define TRELVANE_SHIM_FD_STAT(name, type)                  \
  int name(int fd, struct type* st) noexcept {                     \
    if (DescriptorStatFails(fd)) {                          \
      errno = EIO;                                          \
      return -1;                                            \
    }                                                       \
    return Next<int (*)(int, struct type*)>(#name)(fd, st); \
  }
#define TRELVANE_SHIM_AT_STAT(name, type)                                             \
  int name(int dir, const char* path, struct type* st, int flags) noexcept {                 \
    char full[4096];                                                                   \
    if (path != nullptr && path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0) {          \
      DescriptorPath(dir, full, sizeof full);                                          \
    } else {                                                                           \
      std::snprintf(full, sizeof full, "%s", path ? path : "");                        \
    }                                                                                  \
    if (StatFails(full)) {                                                             \
      errno = EIO;                                                                     \
      return -1;                                                                       \
    }                                                                                  \
    return Next<int (*)(int, const char*, struct type*, int)>(#name)(dir, path, st, flags); \
  }
TRELVANE_SHIM_PATH_STAT(stat, stat)
TRELVANE_SHIM_PATH_STAT(lstat, stat)
TRELVANE_SHIM_PATH_STAT(stat64, stat64)
TRELVANE_SHIM_PATH_STAT(lstat64, stat64)
TRELVANE_SHIM_FD_STAT(fstat, stat)
TRELVANE_SHIM_FD_STAT(fstat64, stat64)
TRELVANE_SHIM_AT_STAT(fstatat, stat)
TRELVANE_SHIM_AT_STAT(fstatat64, stat64)

int unlink(const char* path) {
  if (Watched(path)) {
    Step("unlink", path);
    if (Fails("TRELVANE_FAULT_FAIL_UNLINK", path)) return -1;
  }
  return Next<int (*)(const char*)>("unlink")(path);
}

}  // extern "C"

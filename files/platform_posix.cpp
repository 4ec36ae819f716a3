// The platform calls of platform.h on POSIX systems (Linux first: a few calls
// that only Linux has are used where it has them, with the plain POSIX way
// elsewhere).
//
// The reliability tests put a shim in front of the C library that watches
// the calls changing files: open for writing, write, fsync, fdatasync,
// rename, renameat, renameat2, link, linkat and unlink. The calls here are
// those very functions, so everything the program writes passes the shim.

#include "files/platform.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include "files/cancel.h"
#include "files/file_error.h"
#include "files/path_text.h"

namespace trelvane {

// Callers pass errno as saved right after the failing call, before anything else can change it.
FileError FileError::FromErrno(const std::filesystem::path& path, const std::string& action, int error) {
  return FileError(path, action, std::strerror(error));
}

namespace platform {
namespace {

// The system's text for an errno value.
std::string ErrorText(int error) { return std::strerror(error); }

// On POSIX a handle is always a descriptor widened to Handle, so narrowing it back loses nothing.
int Fd(const NativeFile& file) { return static_cast<int>(file.handle()); }

// For example, 2 seconds and 5 nanoseconds give 2000000005.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

FileState StateFrom(const struct stat& st) {
  FileState state;
  state.device = static_cast<std::uint64_t>(st.st_dev);
  state.inode = static_cast<std::uint64_t>(st.st_ino);
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.modified = Nanoseconds(st.st_mtim);
  state.changed = Nanoseconds(st.st_ctim);
  // kLink only comes from an lstat, since stat and fstat report what a link points to.
  state.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kFolder
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  // Keeps the set-id, sticky and permission bits (the range kAllRights allows) and drops the
  // file-type bits.
  state.rights = static_cast<Rights>(st.st_mode & 07777);
  state.links = static_cast<std::uint64_t>(st.st_nlink);
  state.owner = static_cast<std::uint32_t>(st.st_uid);
  state.group = static_cast<std::uint32_t>(st.st_gid);
  return state;
}

// Records the reason of a failed call for a caller that asked for it.
bool Failed(std::string* reason, int error) {
  // `reason` is left untouched on success; returning false lets callers write `return
  // Failed(...)`.
  if (reason != nullptr) *reason = ErrorText(error);
  return false;
}

// Errors of link() that mean the file system has no hard links at all.
bool NoHardLinksHere(int error) {
  // These codes are taken to mean the file system cannot link at all; any other link error stays a
  // real failure for the caller.
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// Copies the bytes of the open file `in` into `out` and flushes them to the disk.
void CopyAndSync(int in, const NativeFile& out, const std::filesystem::path& file) {
  // The copy goes through a 256 KiB buffer. A read error keeps the action "read", while a write
  // error is renamed "keep a copy of"; both name the original file.
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError::FromErrno(file, "read", errno);
    if (got == 0) break;
    try {
      WriteAll(out, buffer.data(), static_cast<std::size_t>(got), file);
    } catch (const FileError& error) {
      throw FileError(file, "keep a copy of", error.reason());
    }
  }
  // The copy is flushed before it is closed, so its bytes are on the disk before anything relies
  // on it.
  if (::fsync(Fd(out)) != 0) throw FileError::FromErrno(file, "keep a copy of", errno);
}

// KeepSecondName where the file system has no hard links: a flushed copy.
void CopyUnderName(const std::filesystem::path& file, const std::filesystem::path& second) {
  // Opened first and its state taken from the open file, so the rights and owner copied are those
  // of the bytes being read.
  NativeFile in = OpenForReading(file);
  FileState state;
  std::string reason;
  if (!StateOf(in, state, &reason)) throw FileError(file, "read", reason);
  NativeFile out;
  try {
    // The rights CreateNew receives are reduced by the user's defaults; SetRights below sets them
    // exactly. NameTaken is caught first so a random-name caller can retry.
    out = CreateNew(second, state.rights);
  } catch (const NameTaken& taken) {
    throw NameTaken(file, "create", taken.reason());
  } catch (const FileError& error) {
    throw FileError(file, "create", error.reason());
  }
  try {
    // Where the owner cannot be kept the copy stays the user's own; its
    // bytes are what matters.
    // Its rights are kept, or there is no copy: put back, it would lose them.
    SetOwner(out, state.owner, state.group);
    // Rights are set after the owner, because changing the owner may drop a set-id bit.
    if (std::string why; !SetRights(out, state.rights, &why)) throw FileError(file, "keep a copy of", why);
    CopyAndSync(Fd(in), out, file);
  } catch (...) {
    CloseQuietly(in);
    CloseQuietly(out);
    RemoveQuietly(second);
    throw;
  }
  CloseQuietly(in);
  // The copy is closed by hand rather than quietly, so that a late write error the close reports
  // is seen; the copy is then removed.
  if (::close(static_cast<int>(out.Release())) != 0) {
    const int error = errno;
    RemoveQuietly(second);
    throw FileError::FromErrno(file, "keep a copy of", error);
  }
}

}  // namespace

// --- Reading -----------------------------------------------------------------

NativeFile OpenForReading(const std::filesystem::path& path, FileState* state) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one. EINTR retries the open.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError::FromErrno(path, "open", errno);
  // Wrapped at once so the descriptor is closed by any of the throws below.
  NativeFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError::FromErrno(path, "open", errno);
  if (!S_ISREG(st.st_mode)) {
    throw FileError(path, "open", S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
  }
  // A regular file never blocks; clear the flag so reads behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // Filled from the same fstat as the kind check, so it describes the file actually opened,
  // whatever the path names later.
  if (state != nullptr) *state = StateFrom(st);
  return file;
}

std::size_t ReadAt(const NativeFile& file, char* into, std::size_t bytes, std::uint64_t offset,
                   const std::filesystem::path& path) {
  for (;;) {
    // pread leaves the file offset alone. EINTR retries, and a short count is returned as it is
    // for the caller to loop on.
    const ssize_t got = ::pread(Fd(file), into, bytes, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw FileError::FromErrno(path, "read", errno);
  }
}

// --- Writing -----------------------------------------------------------------

NativeFile CreateNew(const std::filesystem::path& path, Rights rights) {
  for (;;) {
    // O_CREAT with O_EXCL fails with EEXIST for any existing name, even a dangling link, and never
    // follows it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(rights));
    if (fd >= 0) return NativeFile(fd);
    if (errno == EINTR) continue;
    // EEXIST becomes NameTaken so callers that chose the name at random can pick another.
    if (errno == EEXIST) throw NameTaken(path, "create", ErrorText(EEXIST));
    throw FileError::FromErrno(path, "create", errno);
  }
}

void WriteAll(const NativeFile& file, const char* bytes, std::size_t size, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked; `done` advances by what it took. With size 10 and a
    // first write of 6, the next write starts at bytes + 6 with 4.
    const ssize_t put = ::write(Fd(file), bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(path, "write", errno);
    }
    done += static_cast<std::size_t>(put);
  }
}

// On Linux, the result of sync_file_range is ignored, and errors surface at FlushToDisk's fsync;
// elsewhere the call does nothing.
void StartWriteBack(const NativeFile& file, std::uint64_t offset, std::uint64_t length) noexcept {
#if defined(__linux__)
  ::sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

void FlushToDisk(const NativeFile& file, const std::filesystem::path& path) {
  // EINVAL (no flush for this kind of file) and EROFS count as flushed.
  if (::fsync(Fd(file)) != 0 && errno != EINVAL && errno != EROFS) {
    throw FileError::FromErrno(path, "flush to disk", errno);
  }
}

void Close(NativeFile& file, const std::filesystem::path& path) {
  // Released first, so the object is closed whatever close returns. EINTR is not reported and the
  // descriptor is not closed a second time.
  const int fd = static_cast<int>(file.Release());
  if (::close(fd) != 0 && errno != EINTR) throw FileError::FromErrno(path, "close", errno);
}

void CloseQuietly(NativeFile& file) noexcept {
  // A default or moved-from object does nothing here; the destructor and move assignment rely on
  // that.
  if (file.IsOpen()) ::close(static_cast<int>(file.Release()));
}

const std::filesystem::path& NullOutputPath() {
  // Built on the first call and shared by every later one.
  static const std::filesystem::path null("/dev/null");
  return null;
}

NativeFile OpenNullOutput() {
  // Opened for writing only and without O_CREAT, so nothing is created.
  const int fd = ::open(NullOutputPath().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno(NullOutputPath(), "open", errno);
  return NativeFile(fd);
}

// --- What a file is, and who owns it -----------------------------------------

bool StateOf(const NativeFile& file, FileState& state, std::string* reason) {
  struct stat st {};
  // On failure, `state` keeps its old contents.
  if (::fstat(Fd(file), &st) != 0) return Failed(reason, errno);
  state = StateFrom(st);
  return true;
}

Found LookAt(const std::filesystem::path& path, Links links, FileState& state, std::string* reason) {
  struct stat st {};
  // kDoNotFollow uses lstat, so a link is reported as itself rather than as its target.
  const int result = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) {
    // errno is saved before Failed builds a string, which could change it.
    const int error = errno;
    Failed(reason, error);
    // ENOTDIR (a part of the path is not a folder) counts as missing, like ENOENT; every other
    // error is a failed look.
    return error == ENOENT || error == ENOTDIR ? Found::kMissing : Found::kFailed;
  }
  state = StateFrom(st);
  return Found::kYes;
}

bool StateOfPath(const std::filesystem::path& path, Links links, FileState& state, std::string* reason) {
  // Both kMissing and kFailed become false.
  return LookAt(path, links, state, reason) == Found::kYes;
}

bool SetRights(const NativeFile& file, Rights rights, std::string* reason) {
  // fchmod works on the open file, so it affects the file opened even if its name has moved since.
  if (::fchmod(Fd(file), static_cast<mode_t>(rights)) != 0) return Failed(reason, errno);
  return true;
}

bool SetOwner(const NativeFile& file, std::uint32_t owner, std::uint32_t group, std::string* reason) {
  // Without the privilege to give files away, this fails; CopyUnderName ignores that result.
  if (::fchown(Fd(file), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) return Failed(reason, errno);
  return true;
}

std::string UserText(std::uint32_t user) {
  // The lookup works in a 16 KiB buffer. If it fails or finds no entry, `found` stays null and
  // only the number is shown: user 1000 with a name gives "name (1000)", without one, "1000".
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found);
  const std::string number = std::to_string(user);
  return found != nullptr ? std::string(found->pw_name) + " (" + number + ")" : number;
}

std::string GroupText(std::uint32_t group) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  ::getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(), buffer.size(), &found);
  const std::string number = std::to_string(group);
  return found != nullptr ? std::string(found->gr_name) + " (" + number + ")" : number;
}

// --- Names in a folder -------------------------------------------------------

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // On POSIX, std::rename replaces an existing `to` in one step.
  if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::FromErrno(to, "replace", errno);
}

void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the rename itself refuse an existing `to`. AT_FDCWD resolves relative
  // paths from the current folder.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw NameTaken(to, "create", ErrorText(EEXIST));
  // EINVAL, ENOSYS and ENOTSUP mean the call or its flag is unsupported here, which leads to the
  // fallbacks; any other error is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw FileError::FromErrno(to, "create", errno);
  // A file system that cannot refuse to replace in the rename itself: a
  // second link cannot replace either, and where there are no links, a
  // look first is the best there is.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names now lead to the file; removing `from` finishes the move. If that removal fails,
    // both names stay.
    RemoveQuietly(from);
    return;
  }
  if (errno == EEXIST) throw NameTaken(to, "create", ErrorText(EEXIST));
  if (!NoHardLinksHere(errno)) throw FileError::FromErrno(to, "create", errno);
  struct stat st {};
  // lstat, so even a dangling link at `to` counts as taken.
  if (::lstat(to.c_str(), &st) == 0) throw NameTaken(to, "create", ErrorText(EEXIST));
  ReplaceFile(from, to);
}

void KeepSecondName(const std::filesystem::path& file, const std::filesystem::path& second) {
  for (;;) {
    // EINTR retries the link. EEXIST becomes NameTaken naming `file`, and a file system without
    // links falls back to a flushed copy.
    if (::link(file.c_str(), second.c_str()) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EEXIST) throw NameTaken(file, "keep a copy of", ErrorText(EEXIST));
    if (NoHardLinksHere(errno)) return CopyUnderName(file, second);
    throw FileError::FromErrno(file, "keep a copy of", errno);
  }
}

void Remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) throw FileError::FromErrno(path, "remove", errno);
}

// The unlink result is ignored, including when the name is already gone.
void RemoveQuietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

void SyncFolder(const std::filesystem::path& folder) {
  // An empty path means the current folder.
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno(dir, "flush the folder", errno);
  // Wrapped so the folder is closed on return or throw. As in FlushToDisk, EINVAL and EROFS count
  // as flushed.
  NativeFile opened(fd);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) throw FileError::FromErrno(dir, "flush the folder", errno);
}

NativeFile OpenFolderToLock(const std::filesystem::path& folder) {
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  // O_DIRECTORY makes a path that is not a folder fail here, under "lock".
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno(dir, "lock", errno);
  return NativeFile(fd);
}

LockTry TryLockFolder(const NativeFile& folder, std::string& reason) {
  for (;;) {
    // LOCK_NB never waits: EWOULDBLOCK or EAGAIN means another holder, and any other error means
    // the file system gives no lock.
    if (::flock(static_cast<int>(folder.handle()), LOCK_EX | LOCK_NB) == 0) return LockTry::kHeld;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK || errno == EAGAIN) return LockTry::kBusy;
    reason = ErrorText(errno);
    return LockTry::kUnavailable;
  }
}

// --- The running program -----------------------------------------------------

std::filesystem::path RunningProgramPath() {
  std::error_code error;
  // Where /proc/self/exe cannot be read, `error` is set and the result is empty.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// POSIX refuses no name here, so the answer is always empty.
std::string OutputNameRefusal(std::string_view) { return {}; }

char* AllocateAligned(std::size_t alignment, std::size_t bytes) {
  // Memory from std::aligned_alloc is released with std::free, as FreeAligned does.
  return static_cast<char*>(std::aligned_alloc(alignment, bytes));
}
void FreeAligned(char* bytes) { std::free(bytes); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // On POSIX, argv's bytes are taken as they are, the program's name included.
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8ByteOutput() {}

namespace {

// Ctrl-C, a closed terminal and a polite kill all stop a run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGHUP, SIGTERM};

// The handler reads the token through this atomic without a lock; the static_assert makes sure
// that read never blocks inside a signal.
std::atomic<CancelToken*> gStopToken{nullptr};
static_assert(std::atomic<CancelToken*>::is_always_lock_free, "read in a signal handler");
volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnStopSignal(int signal) {
  // Only the first signal since installation is kept.
  if (gSignal == 0) gSignal = signal;
  // Null outside an installation, so a late signal is only recorded.
  if (CancelToken* token = gStopToken.load(std::memory_order_relaxed)) token->Request();
}

using Handler = void (*)(int);
// The handlers in place before installation, restored in the same order of signals.
Handler gPrevious[std::size(kStopSignals)] = {};

}  // namespace

void InstallStopHandlers(CancelToken& token) {
  // Resetting `gSignal` means StopExitStatus reports only requests after this call. The token is
  // stored before the handlers go in, so an early signal finds it.
  gSignal = 0;
  gStopToken.store(&token);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    gPrevious[i] = std::signal(kStopSignals[i], OnStopSignal);
  }
}

void RemoveStopHandlers() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) std::signal(kStopSignals[i], gPrevious[i]);
  // The token is cleared only after the old handlers are back.
  gStopToken.store(nullptr);
}

// SIGTERM (15) gives 143; with no signal recorded, SIGINT is used.
int StopExitStatus() { return 128 + (gSignal != 0 ? gSignal : SIGINT); }

}  // namespace platform

// On POSIX the text is the name's bytes, so the path constructor takes it unchanged.
std::filesystem::path PathOfText(std::string_view text) { return std::filesystem::path(text); }

}  // namespace trelvane

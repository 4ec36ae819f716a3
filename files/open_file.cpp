#include "files/open_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "files/file_error.h"
#include "files/posix_file.h"

namespace trelvane {
namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// How long a command waiting for a folder's lock sleeps between two tries:
// short enough that a stop ends the wait at once, long enough to cost nothing.
constexpr std::chrono::milliseconds kLockRetry{10};

// One try at the kernel's exclusive lock on the open folder `fd`, never
// waiting: 0 when it is held, EWOULDBLOCK while another holds it, otherwise
// why the folder cannot be locked (ENOLCK on a share without locks).
int TryLockFolder(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

}  // namespace

FileState FileState::Of(const struct stat& st) {
  FileState state;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.size = st.st_size;
  state.modified = st.st_mtim;
  state.changed = st.st_ctim;
  state.mode = st.st_mode;
  state.links = st.st_nlink;
  state.owner = st.st_uid;
  state.group = st.st_gid;
  return state;
}

bool FileState::Unchanged(const FileState& other) const {
  return SameFileAs(other) && size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

bool StateOfPath(const std::filesystem::path& path, FileState& state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  state = FileState::Of(st);
  return true;
}

bool StateOfDescriptor(int fd, FileState& state) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  state = FileState::Of(st);
  return true;
}

OpenFile::OpenFile(std::filesystem::path path) : path_(std::move(path)), fd_(OpenRegularFileForReading(path_)) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    throw FileError::FromErrno(path_, "open", error);
  }
  opened_ = FileState::Of(st);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenFile::CheckUnchanged(const std::string& doing) const {
  struct stat st {};
  FileState now;
  if (::fstat(fd_, &st) == 0) now = FileState::Of(st);
  FileState named;
  const bool stillNamed = StateOfPath(path_, named) && named.SameFileAs(opened_);
  if (!now.Unchanged(opened_) || !stillNamed) {
    throw FileError(path_, "use", "it changed while " + doing + "; nothing made from it was kept");
  }
}

std::string UnlockedFolderWarning(const UnlockedFolder& unlocked) {
  return "the folder \"" + unlocked.folder.string() + "\" could not be locked (" + unlocked.reason +
         "); its programs were replaced without the lock, so a Convert or Modify writing there at the "
         "same time may have lost its work or this one's";
}

std::string UnlockedFolderRefusal(const UnlockedFolder& unlocked) {
  return "the folder \"" + unlocked.folder.string() + "\" could not be locked (" + unlocked.reason +
         "), and without the lock a Convert or Modify writing there at the same time could interleave "
         "with this one";
}

void NoteUnlockedFolder(std::vector<UnlockedFolder>& folders, const UnlockedFolder& unlocked) {
  for (const UnlockedFolder& known : folders) {
    if (known.folder == unlocked.folder) return;
  }
  folders.push_back(unlocked);
}

void AppendUnlockedFolderWarnings(std::string& message, const std::vector<UnlockedFolder>& folders) {
  for (const UnlockedFolder& unlocked : folders) message += "\n\nWarning: " + UnlockedFolderWarning(unlocked);
}

FolderLock::FolderLock(const std::filesystem::path& folder, const CancelToken& cancel) {
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  unlocked_.folder = dir;
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw FileError::FromErrno(dir, "lock", errno);
  // Tries again and again rather than blocking in the kernel, where a stop
  // signal would not end the wait (its handler is installed to restart a
  // blocked call): a stop raised on `cancel` ends it between two tries.
  int error = 0;
  while ((error = TryLockFolder(fd_)) == EWOULDBLOCK && !cancel.Requested()) {
    std::this_thread::sleep_for(kLockRetry);
  }
  // A stop that came while the lock was being taken still stops the command
  // before it replaces anything.
  if (cancel.Requested()) {
    ::close(fd_);  // closing releases the lock
    throw Cancelled();
  }
  if (error != 0) unlocked_.reason = ErrorText(error);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace trelvane

#include "files/open_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/file_error.h"
#include "files/posix_file.h"

namespace trelvane {
namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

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

FolderLock::FolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw FileError::FromErrno(dir, "lock", errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks still lets the command work, unguarded.
    break;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace trelvane

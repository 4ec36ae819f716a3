#include "engine/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/file_error.h"

namespace trelvane {

std::string ErrorText(int error) { return std::strerror(error); }

FileError FileError::FromErrno(const std::filesystem::path& path, const std::string& action, int error) {
  return FileError(path, action, ErrorText(error));
}

int OpenRegularFileForReading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError::FromErrno(path, "open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    throw FileError::FromErrno(path, "open", error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "open", S_ISDIR(st.st_mode) ? "it is a folder, not a file"
                                                      : "it is not a regular file");
  }
  // A regular file never blocks; clear the flag so reads behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

void SyncFolder(const std::filesystem::path& folder) {
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno(dir, "flush the folder", errno);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    int error = errno;
    ::close(fd);
    throw FileError::FromErrno(dir, "flush the folder", error);
  }
  ::close(fd);
}

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::FromErrno(to, "replace", errno);
}

void RemoveQuietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace trelvane

#include "files/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "files/file_error.h"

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

std::string PartNamePrefix(const std::filesystem::path& target) {
  // FNV-1a of the name: the same target always gets the same prefix.
  const std::string name = target.filename().native();
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", hash);
  return std::string(".trelvane-") + digits + "-";
}

namespace {

// A fresh hidden name beside `target`, of the form PartNamePrefix describes.
std::filesystem::path NewPartName(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix(8, '0');
  std::uint64_t bits = random();
  for (char& c : suffix) {
    c = kDigits[bits & 15];
    bits >>= 4;
  }
  return target.parent_path() / (PartNamePrefix(target) + suffix + ".part");
}

// Errors of link() that mean the file system has no hard links at all.
bool NoHardLinksHere(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// Copies the bytes of the open file `in` into `out` and flushes them to the disk.
void CopyAndSync(int in, int out, const std::filesystem::path& file) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError::FromErrno(file, "read", errno);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw FileError::FromErrno(file, "keep a copy of", errno);
      done += put;
    }
  }
  if (::fsync(out) != 0) throw FileError::FromErrno(file, "keep a copy of", errno);
}

// The fallback of KeepUnderPartName: a flushed copy under a hidden name.
std::filesystem::path CopyToPartFile(const std::filesystem::path& file) {
  const int in = OpenRegularFileForReading(file);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int error = errno;
    ::close(in);
    throw FileError::FromErrno(file, "read", error);
  }
  std::filesystem::path part;
  int out = -1;
  try {
    out = CreatePartFile(file, st.st_mode & 07777, part);
    if (::fchown(out, st.st_uid, st.st_gid) != 0) {
      // The copy stays the user's own; its bytes are what matters.
    }
    ::fchmod(out, st.st_mode & 07777);
    CopyAndSync(in, out, file);
  } catch (...) {
    ::close(in);
    if (out >= 0) {
      ::close(out);
      RemoveQuietly(part);
    }
    throw;
  }
  ::close(in);
  if (::close(out) != 0) {
    const int error = errno;
    RemoveQuietly(part);
    throw FileError::FromErrno(file, "keep a copy of", error);
  }
  return part;
}

}  // namespace

int CreatePartFile(const std::filesystem::path& target, mode_t mode, std::filesystem::path& part) {
  for (int attempt = 0;; ++attempt) {
    part = NewPartName(target);
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw FileError::FromErrno(target, "create", errno);
  }
}

std::filesystem::path KeepUnderPartName(const std::filesystem::path& file) {
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path part = NewPartName(file);
    if (::link(file.c_str(), part.c_str()) == 0) return part;
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    if (NoHardLinksHere(errno)) return CopyToPartFile(file);
    throw FileError::FromErrno(file, "keep a copy of", errno);
  }
}

void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw FileError::FromErrno(to, "create", errno);
  // A file system that cannot refuse to replace in the rename itself: a
  // second link cannot replace either, and where there are no links, a
  // look first is the best there is.
  if (::link(from.c_str(), to.c_str()) == 0) {
    RemoveQuietly(from);
    return;
  }
  if (!NoHardLinksHere(errno)) throw FileError::FromErrno(to, "create", errno);
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) throw FileError::FromErrno(to, "create", EEXIST);
  ReplaceFile(from, to);
}

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::FromErrno(to, "replace", errno);
}

void RemoveQuietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace trelvane

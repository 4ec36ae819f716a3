/*
 * POSIX helpers for the library's file handling. They open only regular files for reading, flush a
 * folder's entries to disk, and create uniquely named temporary part files beside a target. They
 * also replace a file by rename and remove files while ignoring errors. Every failure is thrown as
 * a FileError carrying the system's error text.
 */
#include "engine/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/file_error.h"

namespace trelvane {

std::string ErrorText(int error) { return std::strerror(error); }

FileError FileError::FromErrno(const std::filesystem::path& path, const std::string& action, int error) {
  return FileError(path, action, ErrorText(error));
}

int OpenRegularFileForReading(const std::filesystem::path& path) {
  int fd;
  do {
    // The open is retried on EINTR; O_NONBLOCK keeps opening a FIFO from waiting for a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError::FromErrno(path, "open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close, which could overwrite it.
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
  // An empty folder means the current directory, as for a relative name without a parent.
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno(dir, "flush the folder", errno);
  // EINVAL and EROFS are ignored, so a file system that cannot sync a directory, or is read-only,
  // does not fail the call.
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
  // The buffer holds eight lowercase hex digits plus the terminator.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", hash);
  return std::string(".trelvane-") + digits + "-";
}

int CreatePartFile(const std::filesystem::path& target, mode_t mode, std::filesystem::path& part) {
  // Each thread seeds its generator once, mixing random_device with the clock.
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kDigits[] = "0123456789abcdef";
  for (int attempt = 0;; ++attempt) {
    // Eight hex digits are taken from the low 32 bits of the random value, lowest nibble first.
    std::string suffix(8, '0');
    std::uint64_t bits = random();
    for (char& c : suffix) {
      c = kDigits[bits & 15];
      bits >>= 4;
    }
    part = target.parent_path() / (PartNamePrefix(target) + suffix + ".part");
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    // EEXIST is retried until the attempt count reaches 100, while EINTR retries regardless of the
    // count; any error thrown names the target, not the part file.
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw FileError::FromErrno(target, "create", errno);
  }
}

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::FromErrno(to, "replace", errno);
}

// The result of unlink is discarded.
void RemoveQuietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace trelvane

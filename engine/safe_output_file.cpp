#include "engine/safe_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>

#include "engine/file_error.h"
#include "engine/posix_file.h"

namespace trelvane {
namespace {

// ".PART.ncd.part-3f9a1c": hidden, and ending in neither ".ncd" nor ".tmp", so
// no file list of programs and no Modify ever takes it for one of its own.
std::filesystem::path TemporaryName(const std::filesystem::path& target, std::mt19937_64& random) {
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix(8, '0');
  std::uint64_t bits = random();
  for (char& c : suffix) {
    c = kDigits[bits & 15];
    bits >>= 4;
  }
  return target.parent_path() / ("." + target.filename().string() + ".part-" + suffix);
}

}  // namespace

SafeOutputFile::SafeOutputFile(std::filesystem::path target) : target_(std::move(target)) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw FileError(target_, "write", "a folder of that name is in the way");
  }
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(target_, random);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      writer_ = std::make_unique<LineWriter>(fd, target_);
      return;
    }
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw FileError::FromErrno(target_, "create", errno);
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (!committed_) {
    writer_->Abandon();
    RemoveQuietly(temporary_);
  }
}

void SafeOutputFile::Commit() {
  writer_->SyncAndClose();
  ReplaceFile(temporary_, target_);
  committed_ = true;
  SyncFolder(target_.parent_path());
}

}  // namespace trelvane

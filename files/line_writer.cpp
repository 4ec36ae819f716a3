#include "files/line_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "files/file_error.h"

namespace trelvane {
namespace {
// Every this many bytes, the disk is asked to start writing what came before,
// so the flush at the end waits for the last stretch only, not for the whole
// program.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
}  // namespace

LineWriter::LineWriter(int fd, std::filesystem::path displayPath)
    : fd_(fd), displayPath_(std::move(displayPath)), buffer_(static_cast<char*>(std::aligned_alloc(4096, kCapacity))) {
  if (!buffer_) {
    ::close(fd_);  // the descriptor is this writer's even when it cannot be made
    throw std::bad_alloc();
  }
}

LineWriter::~LineWriter() { Abandon(); }

void LineWriter::PutSlow(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kCapacity) Flush();
    std::size_t room = kCapacity - used_;
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void LineWriter::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t put = ::write(fd_, buffer_.get() + done, used_ - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(displayPath_, "write", errno);
    }
    done += static_cast<std::size_t>(put);
  }
  written_ += used_;
  used_ = 0;
#if defined(__linux__)
  if (written_ - writebackFrom_ >= kWritebackStep) {
    // Only a hint that starts the writing: a failure here comes back from
    // the fsync that ends the file, where it is reported.
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
  }
#endif
}

void LineWriter::SyncAndClose() {
  Flush();
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    throw FileError::FromErrno(displayPath_, "flush to disk", errno);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileError::FromErrno(displayPath_, "close", errno);
}

void LineWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  used_ = 0;
}

}  // namespace trelvane

#include "engine/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/file_error.h"
#include "engine/posix_file.h"

namespace trelvane {
namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
}  // namespace

LineReader::LineReader(const std::filesystem::path& path)
    : path_(path), fd_(OpenRegularFileForReading(path)), buffer_(kBufferSize) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
  nextLf_ = nextCr_ = 0;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) throw FileError::FromErrno(path_, "read", errno);
  }
}

// Position of the next `c` at or after begin_, or end_ when the buffer holds
// none. `cache` remembers how far the search got (no `c` lies between begin_
// and it), so every byte is searched at most once for each terminator: a file
// of lone CRs is not searched for LFs once per line, nor the other way round.
std::size_t LineReader::FindFrom(char c, std::size_t& cache) {
  if (cache < begin_) cache = begin_;
  if (cache < end_ && buffer_[cache] == c) return cache;
  const void* hit = std::memchr(buffer_.data() + cache, c, end_ - cache);
  cache = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data()) : end_;
  return cache;
}

bool LineReader::Next(std::string_view& line) {
  for (;;) {
    if (skipLf_) {
      if (begin_ == end_ && !Fill()) {
        skipLf_ = false;
        return false;
      }
      if (buffer_[begin_] == '\n') ++begin_;
      skipLf_ = false;
    }
    std::size_t lf = FindFrom('\n', nextLf_);
    std::size_t cr = FindFrom('\r', nextCr_);
    std::size_t stop = cr < lf ? cr : lf;
    if (stop < end_) {
      line = std::string_view(buffer_.data() + begin_, stop - begin_);
      begin_ = stop + 1;
      if (buffer_[stop] == '\r') {
        if (begin_ < end_) {
          if (buffer_[begin_] == '\n') ++begin_;
        } else {
          skipLf_ = true;  // the LF of this CR LF may come with the next read
        }
      }
      return true;
    }
    // No terminator in what is buffered: read more, or hand out the last line.
    std::size_t pending = end_ - begin_;
    if (!Fill()) {
      if (pending == 0) return false;
      line = std::string_view(buffer_.data() + begin_, pending);
      begin_ = end_;
      return true;
    }
    // Fill moved the unread bytes to the front; they hold no terminator.
    nextLf_ = nextCr_ = pending;
  }
}

long long CountFileLines(const std::filesystem::path& path) {
  LineReader reader(path);
  long long count = 0;
  std::string_view line;
  while (reader.Next(line)) ++count;
  return count;
}

}  // namespace trelvane

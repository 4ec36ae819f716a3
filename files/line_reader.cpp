#include "files/line_reader.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <cstring>
#include <stdexcept>

#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2
#include "files/lines_holding.h"
#include "files/line_scan.h"
#include "files/file_error.h"
#include "files/platform.h"

namespace trelvane {
namespace {

constexpr std::size_t kBufferSize = LineReader::kBlockSize;

// Bytes kept readable behind the data so the scans below may load whole
// blocks that run past its end; what they find there is ignored.
constexpr std::size_t kSlack = line_scan::kSlack;

inline bool IsTerminator(char c) { return c == '\r' || c == '\n'; }

// `number` is 0 when the reader skipped lines without counting them.
FileError LineTooLong(const std::filesystem::path& path, std::uint64_t number) {
  return FileError(path, "read",
                   (number == 0 ? std::string("a line") : "line " + std::to_string(number)) + " is longer than " +
                       std::to_string(LineReader::kMaxLineBytes / (1024 * 1024)) +
                       " MiB; a program's blocks are never that long");
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path)
    : owned_(std::make_unique<OpenFile>(path)), file_(owned_.get()), buffer_(kBufferSize + kSlack) {}

LineReader::LineReader(const OpenFile& file) : file_(&file), buffer_(kBufferSize + kSlack) {}

LineReader::LineReader(const OpenFile& file, std::uint64_t from) : LineReader(file) {
  if (from == 0) return;
  char before = 0;
  if (platform::ReadAt(file_->native(), &before, 1, from - 1, file_->path()) == 1) skipLf_ = before == '\r';
  offset_ = from;
}

LineReader::~LineReader() = default;

std::size_t LineReader::capacity() const { return buffer_.size() - kSlack; }

bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  ForgetLineEnds();
  if (end_ == capacity()) {
    // A line longer than the buffer: it grows, up to the longest line allowed.
    if (capacity() > kMaxLineBytes) throw LineTooLong(file_->path(), linesCounted_ ? linesRead_ + 1 : 0);
    buffer_.resize(2 * capacity() + kSlack);
  }
  const std::size_t got = platform::ReadAt(file_->native(), buffer_.data() + end_, capacity() - end_, offset_,
                                           file_->path());
  if (got == 0) {
    eof_ = true;
    return false;
  }
  if (seen_) seen_(std::string_view(buffer_.data() + end_, got));
  end_ += got;
  offset_ += got;
  return true;
}

bool LineReader::SkipPendingLf() {
  skipLf_ = false;
  if (begin_ == end_ && !Fill()) return false;
  if (buffer_[begin_] == '\n') ++begin_;
  ForgetLineEnds();
  return true;
}

void LineReader::WatchBytes(std::string_view bytes) {
  watched_ = line_scan::WatchedBytes(bytes);
  lineWatched_ = false;
  ForgetLineEnds();
}

void LineReader::ScanAhead() {
  // Watched bytes left over from the chunk before belong to the line that
  // has not ended yet.
  watchedBefore_ = watchedBefore_ || watchedBits_ != 0;
  const char* data = buffer_.data();
  chunk_ = scanned_;
  std::uint64_t watched = 0;
  const bool crBefore = chunk_ > 0 && data[chunk_ - 1] == '\r';
  std::uint64_t ends = line_scan::LineEnds(data + chunk_, crBefore, &watched_, watched);
  const std::size_t available = end_ - chunk_;
  if (available < 64) {
    // What lies behind the data is neither a line end nor a watched byte.
    const std::uint64_t inData = (std::uint64_t{1} << available) - 1;
    ends &= inData;
    watched &= inData;
    scanned_ = end_;
  } else {
    scanned_ = chunk_ + 64;
  }
  ends_ = ends;
  watchedBits_ = watched;
}

bool LineReader::Next(std::string_view& line) {
  if (skipLf_ && !SkipPendingLf()) return false;
  for (;;) {
    while (ends_ == 0 && scanned_ < end_) ScanAhead();
    if (ends_ != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(ends_));
      const std::size_t stop = chunk_ + bit;
      ends_ &= ends_ - 1;
      // The watched bytes up to the line end are this line's (unsigned
      // arithmetic: for bit 63 the mask is all ones).
      const std::uint64_t upToEnd = (std::uint64_t{2} << bit) - 1;
      lineWatched_ = watchedBefore_ || (watchedBits_ & upToEnd) != 0;
      watchedBits_ &= ~upToEnd;
      watchedBefore_ = false;
      const char* data = buffer_.data();
      line = std::string_view(data + begin_, stop - begin_);
      ++linesRead_;
      begin_ = stop + 1;
      if (data[stop] == '\r') {
        if (begin_ < end_) {
          if (data[begin_] == '\n') ++begin_;  // never a line end of its own: ScanChunk left it out
        } else {
          skipLf_ = true;  // the LF of this CR LF may come with the next read
        }
      }
      return true;
    }
    // No line end in what is buffered: read more, or hand out the last line.
    const std::size_t pending = end_ - begin_;
    const bool watchedSoFar = watchedBefore_ || watchedBits_ != 0;
    if (!Fill()) {
      if (pending == 0) return false;
      line = std::string_view(buffer_.data() + begin_, pending);
      ++linesRead_;
      lineWatched_ = watchedSoFar;
      begin_ = end_;
      ForgetLineEnds();
      return true;
    }
    // Fill moved the unread bytes to the front; they hold no line end and
    // are not scanned again.
    scanned_ = pending;
    watchedBefore_ = watchedSoFar;
  }
}

std::size_t LineReader::NextPlainRun(std::string_view& run) {
  const char* data = buffer_.data();
  const std::size_t from = begin_;
  std::size_t count = 0;
  // The LF of a CR LF split across two reads is Next's to drop.
  if (!skipLf_) {
    for (;;) {
      // The scan state then stands as Next would leave it before a line.
      while (ends_ == 0 && scanned_ < end_) ScanAhead();
      if (ends_ == 0) break;  // the next line is not read in full
      if (!watchedBefore_ && watchedBits_ == 0) {
        // No watched byte is left in the chunk: only the terminators decide.
        std::uint64_t ends = ends_;
        do {
          const std::size_t stop = chunk_ + static_cast<unsigned>(__builtin_ctzll(ends));
          if (data[stop] != '\r' || stop + 1 >= end_ || data[stop + 1] != '\n') break;
          begin_ = stop + 2;
          ++count;
          ends &= ends - 1;
        } while (ends != 0);
        const bool stopped = ends != 0;
        ends_ = ends;
        if (stopped) break;
        continue;
      }
      const auto bit = static_cast<unsigned>(__builtin_ctzll(ends_));
      const std::size_t stop = chunk_ + bit;
      const std::uint64_t upToEnd = (std::uint64_t{2} << bit) - 1;
      if (watchedBefore_ || (watchedBits_ & upToEnd) != 0) break;  // a watched byte: Next's
      // A CR whose LF is read already; the LF is no line end of its own.
      if (data[stop] != '\r' || stop + 1 >= end_ || data[stop + 1] != '\n') break;
      ends_ &= ends_ - 1;
      watchedBits_ &= ~upToEnd;
      begin_ = stop + 2;
      ++count;
    }
  }
  linesRead_ += count;
  run = std::string_view(data + from, begin_ - from);
  return count;
}

bool LineReader::NextContaining(std::string_view text, std::string_view& line) {
  linesCounted_ = false;  // the lines passed over are never counted
  if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
    // Texts a buffer search cannot stand for (no line holds a terminator).
    while (Next(line)) {
      if (!line.empty() && line.find(text) != std::string_view::npos) return true;
    }
    return false;
  }
  // The LF of a CR LF split across two reads goes first: when nothing else
  // is buffered, skipping it reads the next block to the buffer's front,
  // where the scan must then start.
  if (skipLf_ && !SkipPendingLf()) return false;
  std::size_t scanFrom = begin_;
  for (;;) {
    if (skipLf_ && !SkipPendingLf()) return false;
    if (scanFrom < begin_) scanFrom = begin_;
    const char* data = buffer_.data();
    // The search LinesHolding makes: the line holding `text` starts after
    // the last terminator before it, and Next hands it out whole.
    if (const char* start = LinesHolding::FirstLineHolding(data + begin_, data + scanFrom, data + end_, text)) {
      begin_ = static_cast<std::size_t>(start - data);
      ForgetLineEnds();
      return Next(line);
    }
    // Pass over the finished lines; keep the unfinished last one, which may
    // hold the start of `text`.
    const std::size_t keep = static_cast<std::size_t>(LinesHolding::LastLineStart(data + begin_, data + end_) - data);
    if (keep > begin_) {
      skipLf_ = keep == end_ && data[keep - 1] == '\r';
      begin_ = keep;
    }
    const std::size_t carried = end_ - begin_;
    if (!Fill()) {
      begin_ = end_;
      skipLf_ = false;
      ForgetLineEnds();
      return false;
    }
    scanFrom = carried >= text.size() ? carried - (text.size() - 1) : 0;
  }
}

long long CountFileLines(const std::filesystem::path& path) { return CountFileLines(OpenFile(path)); }

long long CountFileLines(const OpenFile& file) { return CountFileLines(file, BytesRead()); }

long long CountFileLines(const OpenFile& file, const BytesRead& seen) {
  std::vector<char> buffer(kBufferSize + kSlack);
  long long count = 0;
  char previous = 0;
  bool empty = true;
  std::uint64_t offset = 0;
  // Bytes since the last line end: a line longer than the limit is found here,
  // before any reader has to hold it.
  std::size_t open = 0;
  for (;;) {
    const std::size_t got = platform::ReadAt(file.native(), buffer.data(), kBufferSize, offset, file.path());
    if (got > 0) {
      if (seen) seen(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      const char* p = buffer.data();
      const char* end = p + got;
      const char* first = std::find_if(p, end, IsTerminator);
      if (first == end) {
        open += got;
      } else {
        open += static_cast<std::size_t>(first - p);
        const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), IsTerminator);
        const std::size_t afterLast = static_cast<std::size_t>(last - std::make_reverse_iterator(end));
        if (open <= LineReader::kMaxLineBytes) open = afterLast;
      }
      if (open > LineReader::kMaxLineBytes) throw LineTooLong(file.path(), static_cast<std::uint64_t>(count) + 1);
      count += static_cast<long long>(line_scan::CountLineEnds(p, end, previous));
      offset += got;
      empty = false;
      continue;
    }
    break;
  }
  // A last line without a terminator is a line all the same.
  if (!empty && !IsTerminator(previous)) ++count;
  return count;
}

}  // namespace trelvane

#include "line_index/program_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "files/line_scan.h"
#include "files/file_error.h"
#include "files/platform.h"

namespace trelvane {
namespace {

// Decoded blocks kept for the lines a viewer goes back to: a few screens'
// worth, a few kilobytes.
constexpr std::size_t kCachedBlocks = 64;

// Where the counting pass stands between two reads.
struct CountState {
  std::uint64_t counted = 0;     // lines whose terminator was seen
  std::uint64_t openStart = 0;   // where the line after them starts
  std::uint64_t markOffset = 0;  // the last mark's start: line 0 at 0
  std::uint64_t sinceMark = 0;   // lines counted since that mark
};

struct MarkAt {
  std::uint64_t line;
  std::uint64_t offset;
};

// Counts the lines ended in data[0, n), which start `offset` bytes into a
// file of `size` bytes, and adds a mark at each line start that is
// `linesPerMark` lines or `bytesPerMark` bytes after the last one. data[n]
// and the 63 bytes after it are readable and hold neither CR nor LF, and
// data[n - 1] is no CR unless the file ends there.
void CountRead(const char* data, std::size_t n, std::uint64_t offset, std::uint64_t size,
               std::uint64_t linesPerMark, std::uint64_t bytesPerMark, CountState& s, std::vector<MarkAt>& marks) {
  // The last 64 bytes that ended a line, found again once at the end: where
  // the next line starts.
  std::size_t lastChunk = 0;
  std::uint64_t lastBits = 0;
  for (std::size_t c = 0; c < n; c += 64) {
    std::uint64_t bits = line_scan::LineEnds(data + c, c > 0 && data[c - 1] == '\r');
    if (n - c < 64) bits &= (std::uint64_t{1} << (n - c)) - 1;
    if (bits == 0) continue;
    const auto found = static_cast<std::uint64_t>(__builtin_popcountll(bits));
    if (s.sinceMark + found < linesPerMark && offset + c + 66 - s.markOffset < bytesPerMark) {
      // No mark falls in these 64 bytes: count them at once.
      s.counted += found;
      s.sinceMark += found;
      lastChunk = c;
      lastBits = bits;
      continue;
    }
    lastBits = 0;
    for (; bits != 0; bits &= bits - 1) {
      const auto at = c + static_cast<std::size_t>(__builtin_ctzll(bits));
      ++s.counted;
      ++s.sinceMark;
      s.openStart = offset + at + (data[at] == '\r' && data[at + 1] == '\n' ? 2 : 1);
      if (s.sinceMark >= linesPerMark || s.openStart - s.markOffset >= bytesPerMark) {
        if (s.openStart < size) marks.push_back({s.counted, s.openStart});
        s.markOffset = s.openStart;
        s.sinceMark = 0;
      }
    }
  }
  if (lastBits != 0) {
    const std::size_t at = lastChunk + 63 - static_cast<std::size_t>(__builtin_clzll(lastBits));
    s.openStart = offset + at + (data[at] == '\r' && data[at + 1] == '\n' ? 2 : 1);
  }
}

// How many bytes the terminator that ends at `next` (exclusive) takes, for a
// line that starts at `start`: 2 for CR LF, 1 for a lone CR or LF, 0 for a
// last line without one. `before` holds the bytes at next - 2 and next - 1.
std::uint64_t TerminatorLength(std::uint64_t start, std::uint64_t next, const char before[2]) {
  if (next == start) return 0;
  if (before[1] == '\n') return next - start >= 2 && before[0] == '\r' ? 2 : 1;
  return before[1] == '\r' ? 1 : 0;
}

}  // namespace

// The counting pass: reads the file in order and keeps a mark now and then.
// Only one thread at a time runs it (the constructor, then the worker).
class ProgramText::Counter {
 public:
  explicit Counter(ProgramText& text) : text_(text), buffer_(std::max<std::size_t>(text.options_.readBytes, 2) + 64) {}

  // Counts through one more read; false when the file is counted to its end
  // (or a read failed).
  bool CountNextRead() {
    ProgramText& t = text_;
    if (offset_ >= t.size_) return Finish();
    const std::size_t room = buffer_.size() - 64;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, t.size_ - offset_));
    std::size_t got = 0;
    try {
      if (t.readAsShown_ && !t.file_) {
        // A file not held is held while it is counted (a fraction of a
        // second per gigabyte; a replace waits that long) and let go at
        // the end.
        if (!own_.IsOpen()) own_ = t.OpenShown();
        got = t.ReadFrom(own_, offset_, buffer_.data(), wanted);
      } else {
        got = t.ReadAt(offset_, buffer_.data(), wanted);
      }
    } catch (const FileError& error) {
      return Fail(error.what());
    }
    if (got < wanted) return Fail("cannot read \"" + t.path().string() + "\": it got shorter while being shown");
    // A CR at the end of a read waits for the next one, which tells whether
    // an LF follows it: no read then ends inside a CR LF.
    std::size_t n = got;
    if (buffer_[n - 1] == '\r' && offset_ + n < t.size_ && n > 1) --n;
    std::memset(buffer_.data() + n, 0, 64);
    Scan(n);
    offset_ += n;
    Publish(false);
    return true;
  }

 private:
  void Scan(std::size_t n) {
    const Options& o = text_.options_;
    CountRead(buffer_.data(), n, offset_, text_.size_, o.linesPerMark, o.bytesPerMark, state_, fresh_);
  }

  void Publish(bool done, std::optional<std::string> error = std::nullopt) {
    ProgramText& t = text_;
    {
      std::lock_guard<std::mutex> lock(t.mutex_);
      for (const MarkAt& mark : fresh_) t.marks_.push_back({mark.line, mark.offset});
      t.progress_.counted = state_.counted;
      t.progress_.openStart = state_.openStart;
      t.progress_.scanned = offset_;
      t.progress_.done = done;
      if (error) t.error_ = std::move(error);
    }
    fresh_.clear();
    t.changed_.notify_all();
  }

  bool Finish() {
    platform::CloseQuietly(own_);
    Publish(true);
    return false;
  }

  bool Fail(std::string why) {
    platform::CloseQuietly(own_);
    Publish(true, std::move(why));
    return false;
  }

  ProgramText& text_;
  std::vector<char> buffer_;
  std::vector<MarkAt> fresh_;  // marks not yet published
  std::uint64_t offset_ = 0;   // where the next read starts
  CountState state_;
  platform::NativeFile own_;   // a file not held, open while it is counted
};

ProgramText::ProgramText(const std::filesystem::path& path) : ProgramText(path, Options{}) {}

ProgramText::ProgramText(const std::filesystem::path& path, const Options& options)
    : options_(options), path_(path), file_(std::make_unique<OpenFile>(path)), opened_(file_->opened()),
      size_(static_cast<std::uint64_t>(file_->opened().size)) {
  if (size_ <= options_.readWholeUpTo) {
    whole_.resize(static_cast<std::size_t>(size_));
    const std::size_t got = ReadAt(0, whole_.data(), whole_.size());
    if (got < whole_.size()) throw FileError(path_, "read", "it got shorter while being read");
    file_.reset();  // closed: the bytes are all here
  } else {
    readAsShown_ = true;
    if (!options_.holdOpen) file_.reset();  // each read opens it anew
  }
  if (options_.linesPerMark == 0) options_.linesPerMark = 1;
  if (options_.bytesPerMark == 0) options_.bytesPerMark = 1;
  if (size_ > 0) marks_.push_back({0, 0});
  counter_ = std::make_unique<Counter>(*this);
  std::uint64_t first = 0;
  bool more = true;
  do {
    more = counter_->CountNextRead();
    first = BytesCounted();
  } while (more && first < options_.countFirst);
  if (more) {
    thread_ = std::thread([this] { CountInBackground(); });
  }
}

ProgramText::~ProgramText() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ProgramText::CountInBackground() {
  while (!stop_ && counter_->CountNextRead()) {
  }
}

ProgramText::Progress ProgramText::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

std::uint64_t ProgramText::LineCountOf(const Progress& p) const {
  // The last line needs no terminator, but is known whole only at the end.
  const bool openLast = p.done && p.scanned == size_ && p.openStart < size_;
  return p.counted + (openLast ? 1 : 0);
}

std::uint64_t ProgramText::LineCount() const { return LineCountOf(Snapshot()); }

bool ProgramText::Counted() const { return Snapshot().done; }

std::uint64_t ProgramText::BytesCounted() const { return Snapshot().scanned; }

std::optional<std::string> ProgramText::CountError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void ProgramText::WaitUntilCounted() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return progress_.done; });
}

bool ProgramText::ChangedOnDisk() const {
  if (!readAsShown_) return false;
  FileState now;
  if (file_) {
    if (!platform::StateOf(file_->native(), now)) return true;
  } else {
    // Not held: the file is what the name names. Another file there is a
    // replace (ReplacedOnDisk), no file at all a change.
    const platform::Found found = platform::LookAt(path_, platform::Links::kFollow, now);
    if (found == platform::Found::kMissing) return true;
    if (found == platform::Found::kFailed || !now.SameFileAs(opened_)) return false;
  }
  return now.size != size_ || now.modified != opened_.modified;
}

bool ProgramText::ReplacedOnDisk() const {
  if (!readAsShown_) return false;
  FileState now;
  return platform::LookAt(path_, platform::Links::kFollow, now) == platform::Found::kYes && !now.SameFileAs(opened_);
}

std::size_t ProgramText::ReadAt(std::uint64_t offset, char* into, std::size_t bytes) const {
  if (!file_ && !readAsShown_) {
    if (offset >= whole_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(bytes, whole_.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, whole_.data() + offset, got);
    return got;
  }
  if (file_) return ReadFrom(file_->native(), offset, into, bytes);
  // A file not held is opened for this read and let go after it.
  const platform::NativeFile opened = OpenShown();
  return ReadFrom(opened, offset, into, bytes);
}

platform::NativeFile ProgramText::OpenShown() const {
  // It must still be the file the index was counted in, else its bytes
  // would show at the old file's places.
  FileState now;
  platform::NativeFile opened = platform::OpenForReading(path_, &now);
  if (!now.SameFileAs(opened_)) throw FileError(path_, "read", "another file took its name while it was shown");
  if (now.size < size_) throw FileError(path_, "read", "it got shorter while being shown");
  return opened;
}

std::size_t ProgramText::ReadFrom(const platform::NativeFile& file, std::uint64_t offset, char* into,
                                  std::size_t bytes) const {
  std::size_t got = 0;
  while (got < bytes) {
    const std::size_t n = platform::ReadAt(file, into + got, bytes - got, offset + got, path_);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::shared_ptr<const ProgramText::Block> ProgramText::BlockOf(std::uint64_t index) const {
  Mark mark{};
  std::uint64_t nextLine = 0;
  std::uint64_t nextStart = 0;
  Progress progress;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress = progress_;
    if (index >= LineCountOf(progress)) throw std::out_of_range("line " + std::to_string(index) + " is not counted");
    auto after = std::upper_bound(marks_.begin(), marks_.end(), index,
                                  [](std::uint64_t line, const Mark& m) { return line < m.line; });
    mark = *(after - 1);
    if (after != marks_.end()) {
      nextLine = after->line;
      nextStart = after->offset;
    } else {
      nextLine = LineCountOf(progress);
      nextStart = nextLine > progress.counted ? size_ : progress.openStart;
    }
  }
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      const Block& b = **it;
      if (b.firstLine == mark.line && b.starts.size() == nextLine - mark.line + 1) {
        cache_.splice(cache_.begin(), cache_, it);
        return cache_.front();
      }
    }
  }
  std::shared_ptr<const Block> block = ReadBlock(mark, nextLine, nextStart);
  std::lock_guard<std::mutex> lock(cacheMutex_);
  cache_.push_front(block);
  if (cache_.size() > kCachedBlocks) cache_.pop_back();
  return block;
}

std::shared_ptr<const ProgramText::Block> ProgramText::ReadBlock(const Mark& mark, std::uint64_t nextLine,
                                                                 std::uint64_t nextStart) const {
  auto block = std::make_shared<Block>();
  block->firstLine = mark.line;
  const std::uint64_t lines = nextLine - mark.line;
  block->starts.reserve(lines + 1);
  block->ends.reserve(lines);
  block->starts.push_back(mark.offset);
  // Every line of the block but the last starts within bytesPerMark of the
  // mark (else the counter would have kept its start), so that much, and one
  // byte for a CR LF, holds all of their terminators.
  const std::uint64_t span = std::min(nextStart - mark.offset, options_.bytesPerMark + 1);
  std::vector<char> data(static_cast<std::size_t>(span) + 64, 0);
  const std::size_t got = ReadAt(mark.offset, data.data(), static_cast<std::size_t>(span));
  // A file not held keeps the block's bytes, so that its lines show without
  // opening the file once more each.
  if (readAsShown_ && !file_) block->bytes.assign(data.data(), got);
  for (std::size_t c = 0; c < got && block->starts.size() < lines; c += 64) {
    std::uint64_t bits = line_scan::LineEnds(data.data() + c, c > 0 && data[c - 1] == '\r');
    if (got - c < 64) bits &= (std::uint64_t{1} << (got - c)) - 1;
    for (; bits != 0 && block->starts.size() < lines; bits &= bits - 1) {
      const auto at = c + static_cast<std::size_t>(__builtin_ctzll(bits));
      block->ends.push_back(mark.offset + at);
      block->starts.push_back(mark.offset + at + (data[at] == '\r' && data[at + 1] == '\n' ? 2 : 1));
    }
  }
  if (block->starts.size() < lines) throw FileError(path_, "read", "it changed while being shown");
  // The last line ends before the terminator in front of the next start.
  char before[2] = {0, 0};
  if (nextStart >= mark.offset + 2 && nextStart - mark.offset <= got) {
    before[0] = data[static_cast<std::size_t>(nextStart - 2 - mark.offset)];
    before[1] = data[static_cast<std::size_t>(nextStart - 1 - mark.offset)];
  } else if (nextStart >= 2) {
    ReadAt(nextStart - 2, before, 2);
  } else if (nextStart == 1) {
    ReadAt(0, before + 1, 1);
  }
  block->ends.push_back(nextStart - TerminatorLength(block->starts.back(), nextStart, before));
  block->starts.push_back(nextStart);
  return block;
}

ShownLine ProgramText::Line(std::uint64_t index) const {
  const std::shared_ptr<const Block> block = BlockOf(index);
  const auto i = static_cast<std::size_t>(index - block->firstLine);
  const std::uint64_t start = block->starts[i];
  ShownLine line;
  line.length = block->ends[i] - start;
  line.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(line.length, options_.longestShownLine)));
  const std::uint64_t kept = block->starts.front() + block->bytes.size();
  if (start + line.bytes.size() <= kept) {
    std::memcpy(line.bytes.data(), block->bytes.data() + (start - block->starts.front()), line.bytes.size());
    return line;
  }
  const std::size_t got = ReadAt(start, line.bytes.data(), line.bytes.size());
  if (got < line.bytes.size()) throw FileError(path_, "read", "it got shorter while being shown");
  return line;
}

std::vector<ShownLine> ProgramText::Lines(std::uint64_t first, std::size_t count) const {
  std::vector<ShownLine> lines;
  const std::uint64_t total = LineCount();
  for (std::uint64_t i = first; i < total && lines.size() < count; ++i) lines.push_back(Line(i));
  return lines;
}

std::uint64_t ProgramText::LineStart(std::uint64_t index) const {
  const std::shared_ptr<const Block> block = BlockOf(index);
  return block->starts[static_cast<std::size_t>(index - block->firstLine)];
}

std::uint64_t ProgramText::LineOfOffset(std::uint64_t offset) const {
  std::uint64_t line = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                  [](std::uint64_t at, const Mark& m) { return at < m.offset; });
    if (after == marks_.begin()) return 0;
    line = (after - 1)->line;
  }
  const std::uint64_t count = LineCount();
  if (line >= count) return count == 0 ? 0 : count - 1;
  const std::shared_ptr<const Block> block = BlockOf(line);
  const auto at = std::upper_bound(block->starts.begin(), block->starts.end() - 1, offset);
  const auto i = static_cast<std::uint64_t>(at - block->starts.begin());
  return block->firstLine + (i == 0 ? 0 : i - 1);
}

std::uint64_t ProgramText::OffsetOf(TextPosition position) const {
  const std::shared_ptr<const Block> block = BlockOf(position.line);
  const auto i = static_cast<std::size_t>(position.line - block->firstLine);
  return block->starts[i] + std::min(position.column, block->ends[i] - block->starts[i]);
}

std::size_t ProgramText::IndexBytes() const {
  std::size_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes += marks_.size() * sizeof(Mark);
  }
  std::lock_guard<std::mutex> lock(cacheMutex_);
  for (const auto& block : cache_) {
    bytes += sizeof(Block) + (block->starts.capacity() + block->ends.capacity()) * sizeof(std::uint64_t) +
             block->bytes.capacity();
  }
  return bytes;
}

}  // namespace trelvane

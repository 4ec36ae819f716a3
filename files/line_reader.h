#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "files/line_scan.h"
#include "files/open_file.h"

namespace trelvane {

// Called with every run of bytes a pass reads from a file, in file order, so
// a caller can take a checksum or a copy of exactly what was read.
using BytesRead = std::function<void(std::string_view bytes)>;

// Reads a text file one line at a time, without the terminator. CR LF, a lone
// LF and a lone CR each end a line; a last line without a terminator is still a
// line; an empty file has none. Bytes pass through untouched. The reader works
// in one reused buffer, so a file of any size costs the same memory and no line
// costs an allocation (a line longer than the buffer grows it, up to
// kMaxLineBytes: a longer line fails the read).
class LineReader {
 public:
  // The size of the blocks the file is read in.
  static constexpr std::size_t kBlockSize = 256 * 1024;
  // The longest line a program may have: far beyond any real block, and a
  // bound on the memory one reader can take.
  static constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

  // Opens `path` for reading. Throws FileError when it cannot be opened or is
  // not a regular file (a folder, a FIFO or a device would block or mislead).
  explicit LineReader(const std::filesystem::path& path);
  // Reads `file` from its start, at an offset of its own: several readers
  // may pass over one open file.
  explicit LineReader(const OpenFile& file);
  // Reads `file` from byte `from` on, where a line starts (a position() a
  // reader gave): the rest of the file, its lines as a reader from the start
  // would hand them out (an LF after a CR just before `from` ends that line).
  LineReader(const OpenFile& file, std::uint64_t from);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `line` to the next line and returns true, or returns false at the
  // end. The view stays valid until the next call. Throws FileError on a read
  // failure.
  bool Next(std::string_view& line);

  // Skips to the next line that contains `text` (as Contains tests it), sets
  // `line` to it and returns true; false when no line left holds it, and the
  // reader is then at the end. Same as calling Next until a line contains
  // `text`, but the lines passed over are never split out: the buffer is
  // searched for `text` itself, with the search LinesHolding makes in a
  // block (LinesHolding::FirstLineHolding), which is what makes a pass over
  // a large program for its few "G0 G90" or "S" blocks cheap.
  bool NextContaining(std::string_view text, std::string_view& line);

  // Watches for a few bytes (at most 8, no CR or LF) while Next splits lines:
  // afterwards LineHoldsWatchedByte() tells whether the line Next handed out
  // last holds one of them. They are looked for in the same block scan that
  // finds the line ends, so a caller that needs a closer look only at lines
  // holding certain letters passes over all the others for nothing.
  void WatchBytes(std::string_view bytes);
  bool LineHoldsWatchedByte() const { return lineWatched_; }

  // Takes the lines ahead that are read already, one after another, as long
  // as none holds a watched byte and each ends in CR LF: sets `run` to their
  // bytes as they stand in the file, terminators included, and returns how
  // many there are (0, and `run` empty, when the next line is not such a
  // line or is not read in full yet: Next hands it out). Taken lines count as
  // read. Next and this may be mixed at will; together they hand out every
  // line once. A copy of a program whose lines no rule touches then costs a
  // copy of its bytes, not a call per line. The run stays valid until the
  // next call.
  std::size_t NextPlainRun(std::string_view& run);

  // Hands `seen` every byte the reader reads from now on, once, in file
  // order; set before the first read, it sees the whole file by the end.
  void SeeBytesRead(BytesRead seen) { seen_ = std::move(seen); }

  const std::filesystem::path& path() const { return file_->path(); }

  // How many bytes of the file lie before the next line: for a progress bar.
  std::uint64_t position() const { return static_cast<std::uint64_t>(offset_) - (end_ - begin_); }

  // How many lines Next has handed out (NextContaining passes over lines
  // without counting them).
  std::uint64_t linesRead() const { return linesRead_; }

 private:
  // Reads more bytes behind the unread ones; false when the file is at its end.
  bool Fill();
  // Drops an LF left over from a CR LF split across two reads; false at the end.
  bool SkipPendingLf();
  // Finds the line ends of the next 64 bytes (fewer at the end of the data).
  void ScanAhead();
  // After begin_ moved other than by Next, or the data moved: scan from begin_.
  void ForgetLineEnds() {
    ends_ = 0;
    scanned_ = begin_;
    watchedBits_ = 0;
    watchedBefore_ = false;
  }

  BytesRead seen_;
  std::unique_ptr<OpenFile> owned_;  // when the reader opened the file itself
  const OpenFile* file_;
  std::uint64_t offset_ = 0;  // where the next read starts
  std::uint64_t linesRead_ = 0;
  bool linesCounted_ = true;  // false once NextContaining passed lines over
  std::vector<char> buffer_;  // capacity() bytes of data, then scan slack
  std::size_t begin_ = 0;     // first unread byte
  std::size_t end_ = 0;       // one past the last byte read
  bool eof_ = false;
  bool skipLf_ = false;       // the last line ended in a CR at the buffer's end
  // Line ends found ahead of begin_ and not yet handed out: bit i stands for
  // the byte at chunk_ + i. Every line end before scanned_ is in ends_ or
  // was handed out already, so one scan of 64 bytes serves several lines.
  std::uint64_t ends_ = 0;
  std::size_t chunk_ = 0;
  std::size_t scanned_ = 0;
  // The watched bytes; the places of watched bytes at chunk_ + i not yet
  // handed out with a line; whether the line not yet ended held one before
  // chunk_; and the answer for the line handed out last.
  line_scan::WatchedBytes watched_;
  std::uint64_t watchedBits_ = 0;
  bool watchedBefore_ = false;
  bool lineWatched_ = false;

  std::size_t capacity() const;
};

// Counts the lines of a file as LineReader would return them, without
// splitting them out. Throws FileError like LineReader, and for a line longer
// than LineReader::kMaxLineBytes, naming its number.
long long CountFileLines(const std::filesystem::path& path);
long long CountFileLines(const OpenFile& file);
// The same, handing `seen` every block read, in file order, before it is
// counted: one read of the file serves the count and whatever else needs
// all its bytes. An exception from `seen` ends the read and passes on.
long long CountFileLines(const OpenFile& file, const BytesRead& seen);

}  // namespace trelvane

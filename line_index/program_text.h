#pragma once

// A program or template shown by a viewer without being held in memory. A
// CAM program can run to a gigabyte; the viewer needs only the lines on the
// screen, so it reads them from the file when asked. What it keeps is a
// sparse index of line starts, counted by a worker thread while the first
// screen already shows: one start in every 256 lines, a few bytes per
// thousand lines whatever the lines hold. Lines are split as LineReader splits them and
// their bytes are never changed.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/open_file.h"

namespace trelvane {

// One line as a viewer shows it.
struct ShownLine {
  std::string bytes;         // the line without its terminator, cut after ProgramText's longest shown line
  std::uint64_t length = 0;  // the line's whole length in bytes

  // True when the line is longer than what `bytes` holds.
  bool cut() const { return length > bytes.size(); }
};

// A place in a program: a line (from 0) and a byte within it (from 0).
struct TextPosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const TextPosition& a, const TextPosition& b) {
    return a.line == b.line && a.column == b.column;
  }
  friend bool operator<(const TextPosition& a, const TextPosition& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  }
};

class ProgramText {
 public:
  // How the index is kept and the file read; the defaults serve the viewers,
  // tests make them small to reach every boundary with small files.
  struct Options {
    // A start is kept for one line in this many...
    std::uint32_t linesPerMark = 256;
    // ...and for the first line that starts this many bytes after the last
    // one kept, so no line is ever looked for further than this from a kept start.
    std::uint64_t bytesPerMark = 64 * 1024;
    // The size of the reads that count the lines.
    std::size_t readBytes = 1024 * 1024;
    // The bytes counted before the constructor returns, so a short program
    // is whole at once and a long one has its first screens.
    std::uint64_t countFirst = 1024 * 1024;
    // A longer line is shown cut after this many bytes: no G-code block comes
    // near it, and a file of one huge line must not be read whole to be shown.
    std::size_t longestShownLine = 32 * 1024;
    // A file up to this size (every template, most programs) is read whole
    // when opened and closed at once: what shows is a snapshot, whatever
    // happens to the file later, and no file is held while it shows. A
    // larger one stays open and is read as it is shown.
    std::uint64_t readWholeUpTo = 1024 * 1024;
    // Whether a larger file's handle stays open while it shows, or the file
    // is opened for each read and let go (where an open file would block a
    // conversion's replace of it: platform::kHoldFilesWhileShown).
    bool holdOpen = platform::kHoldFilesWhileShown;
  };

  // Opens `path` (as OpenFile does), counts its first lines and goes on
  // counting in the background. Throws FileError when it cannot be opened
  // (or, for a file read whole, read).
  explicit ProgramText(const std::filesystem::path& path);
  ProgramText(const std::filesystem::path& path, const Options& options);
  ~ProgramText();
  ProgramText(const ProgramText&) = delete;
  ProgramText& operator=(const ProgramText&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const Options& options() const { return options_; }
  // The file's size when it was opened: what is shown of it, even if it grows.
  std::uint64_t size() const { return size_; }
  // True while the file is read as it is shown (a large file), whether its
  // handle stays open (Options::holdOpen) or each read opens it anew.
  bool HeldOpen() const { return readAsShown_; }
  // True when a file read as shown was written to in place since it was
  // opened (another size or modification time), or, when it is not held
  // open, its name names nothing any more: what shows may no longer match
  // it. A file saved under its name by rename is another file: see
  // ReplacedOnDisk.
  bool ChangedOnDisk() const;
  // True when the name of a file read as shown now names another file (a
  // conversion or an editor put a new one in its place). A held file keeps
  // showing the old bytes; one not held can no longer be read (its reads
  // throw FileError rather than show the new file's bytes at the old
  // file's places). A viewer shows the new file in a new ProgramText.
  bool ReplacedOnDisk() const;

  // The lines counted so far; all of them once Counted().
  std::uint64_t LineCount() const;
  // True when every line is counted (or a read failure stopped the count).
  bool Counted() const;
  // The bytes looked through so far, for a progress figure.
  std::uint64_t BytesCounted() const;
  // Why counting stopped early (a read failure), if it did.
  std::optional<std::string> CountError() const;
  // Waits until counting is over.
  void WaitUntilCounted() const;

  // Line `index` (from 0, below LineCount()). Throws FileError on a read
  // failure and std::out_of_range for a line not counted (yet).
  ShownLine Line(std::uint64_t index) const;
  // Up to `count` lines from `first`, fewer where the counted lines end.
  std::vector<ShownLine> Lines(std::uint64_t first, std::size_t count) const;

  // Where line `index` starts in the file, in bytes.
  std::uint64_t LineStart(std::uint64_t index) const;
  // The line that holds byte `offset` (a terminator belongs to its line);
  // `offset` must lie in the counted part.
  std::uint64_t LineOfOffset(std::uint64_t offset) const;
  // The byte offset of `position`, its column held to the line's length.
  std::uint64_t OffsetOf(TextPosition position) const;

  // The memory the index holds now, in bytes, for the benchmarks.
  std::size_t IndexBytes() const;

 private:
  // A kept line start.
  struct Mark {
    std::uint64_t line;
    std::uint64_t offset;
  };
  // The starts of the lines from one mark up to the next one, read back from
  // the file when a line there is asked for.
  struct Block {
    std::uint64_t firstLine = 0;
    std::vector<std::uint64_t> starts;  // one per line, then where the line after the last starts
    std::vector<std::uint64_t> ends;    // one per line: where it ends, before its terminator
    std::string bytes;                  // a file not held: the bytes from the first start on, as read
  };
  // What the counting thread has published, copied under the lock.
  struct Progress {
    std::uint64_t counted = 0;    // lines whose terminator was seen
    std::uint64_t openStart = 0;  // where the line after them starts
    std::uint64_t scanned = 0;    // bytes looked through
    bool done = false;
  };
  class Counter;
  friend class TextSearch;

  void CountInBackground();
  Progress Snapshot() const;
  std::uint64_t LineCountOf(const Progress& progress) const;
  // The block holding line `index`, from the cache or read anew.
  std::shared_ptr<const Block> BlockOf(std::uint64_t index) const;
  std::shared_ptr<const Block> ReadBlock(const Mark& mark, std::uint64_t nextLine, std::uint64_t nextStart) const;
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t bytes) const;
  // A file not held, opened again: still the one counted, else FileError.
  platform::NativeFile OpenShown() const;
  std::size_t ReadFrom(const platform::NativeFile& file, std::uint64_t offset, char* into, std::size_t bytes) const;

  Options options_;
  std::filesystem::path path_;
  std::unique_ptr<OpenFile> file_;  // the held file; null once a small file was read whole, or when not held
  FileState opened_;                // what the file was when opened
  bool readAsShown_ = false;        // a large file, read from the disk as it is shown
  std::string whole_;               // a small file's bytes
  std::uint64_t size_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Mark> marks_;
  Progress progress_;
  std::optional<std::string> error_;

  mutable std::mutex cacheMutex_;
  mutable std::list<std::shared_ptr<const Block>> cache_;  // the most recently used first

  std::unique_ptr<Counter> counter_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace trelvane

#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace trelvane {

// Reads a text file one line at a time, without the terminator. CR LF, a lone
// LF and a lone CR each end a line; a last line without a terminator is still a
// line; an empty file has none. Bytes pass through untouched. The reader works
// in one reused buffer, so a file of any size costs the same memory and no line
// costs an allocation (a line longer than the buffer grows it once).
class LineReader {
 public:
  // Opens `path` for reading. Throws FileError when it cannot be opened or is
  // not a regular file (a folder, a FIFO or a device would block or mislead).
  explicit LineReader(const std::filesystem::path& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `line` to the next line and returns true, or returns false at the
  // end. The view stays valid until the next call. Throws FileError on a read
  // failure.
  bool Next(std::string_view& line);

  const std::filesystem::path& path() const { return path_; }

 private:
  // Reads more bytes behind the unread ones; false when the file is at its end.
  bool Fill();
  std::size_t FindFrom(char c, std::size_t& cache);

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t end_ = 0;      // one past the last byte read
  std::size_t nextLf_ = 0;   // where the next LF was found, or end_
  std::size_t nextCr_ = 0;   // where the next CR was found, or end_
  bool eof_ = false;
  bool skipLf_ = false;      // the last line ended in a CR at the buffer's end
};

// Counts the lines of a file as LineReader would return them, without
// splitting them out. Throws FileError like LineReader.
long long CountFileLines(const std::filesystem::path& path);

}  // namespace trelvane

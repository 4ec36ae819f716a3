#pragma once

// A header or footer template as one program's conversion uses it: read whole,
// once, when the program's conversion starts. The line count, the header or
// footer and the search for marker lines all read the bytes held here, never
// the file again, so a template caught in the middle of an editor's save
// gives one version to the whole program or fails it, never half of each.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/open_file.h"

namespace trelvane {

// Calls each(line) for every line of `bytes`, split as LineReader splits a
// file: CR LF, a lone LF and a lone CR each end a line, a last line without a
// terminator is a line, and no bytes are no lines.
template <typename Each>
void ForEachLineOf(std::string_view bytes, Each each) {
  std::size_t start = 0;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    each(bytes.substr(start, i - start));
    if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) each(bytes.substr(start));
}

class HeldTemplate {
 public:
  // A template is a few dozen lines: one this large is not a template, and
  // holding it would cost the memory a conversion never takes otherwise.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  // Opens and reads the template at `path`; `what` names it in messages
  // ("header template"). Throws FileError naming the file when it cannot be
  // read or is larger than kMaxBytes.
  HeldTemplate(std::filesystem::path path, std::string_view what);

  const std::filesystem::path& path() const { return path_; }
  std::string_view bytes() const { return bytes_; }
  long long lines() const { return lines_; }
  const std::string& what() const { return what_; }

  // Before anything made from the template counts as written: throws
  // FileError saying the template changed while `doing` unless its path still
  // names the file read, with the same size and times, and that file still
  // holds exactly the bytes held. The file is read again only as far as it
  // agrees: a first difference, or a byte beyond the held ones, ends it.
  // The file is not kept open in between: a template shown beside a program
  // for as long as a viewer is open must not keep an editor or an upgrade
  // from replacing it (Windows refuses to replace an open file).
  void CheckUnchanged(const std::string& doing) const;

 private:
  std::filesystem::path path_;
  FileState opened_;  // what the file was when it was read
  std::string what_;
  std::string bytes_;
  long long lines_ = 0;
};

}  // namespace trelvane

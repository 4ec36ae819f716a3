#pragma once

// The few text operations the conversion and Modify rules are written in.
// Lines are 8-bit bytes; positions count from 1 as a workshop reads a block.

#include <cstddef>
#include <string_view>

namespace trelvane {

// True when `text` occurs in `line` as an exact, case-sensitive substring.
// An empty line contains nothing.
inline bool Contains(std::string_view line, std::string_view text) {
  return !line.empty() && line.find(text) != std::string_view::npos;
}

// True when `text` begins or ends with `piece`.
inline bool StartsWith(std::string_view text, std::string_view piece) {
  return text.substr(0, piece.size()) == piece;
}
inline bool EndsWith(std::string_view text, std::string_view piece) {
  return text.size() >= piece.size() && text.substr(text.size() - piece.size()) == piece;
}

// The characters of `line` from position `p` (1-based) to its end; empty when
// `p` lies beyond the end. The result always points into `line`.
inline std::string_view TailFrom(std::string_view line, std::size_t p) {
  return p - 1 < line.size() ? line.substr(p - 1) : line.substr(line.size());
}

// `line` without its last `k` characters; empty when it has k or fewer. The
// result always points into `line`.
inline std::string_view WithoutLast(std::string_view line, std::size_t k) {
  return line.substr(0, line.size() > k ? line.size() - k : 0);
}

// True when `a` and `b` hold the same ASCII letters, case aside, and the
// same other bytes.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// `line` with the blanks (code 32 only; a tab stays) at its end removed.
inline std::string_view RightTrimmed(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return line.substr(0, end);
}

}  // namespace trelvane

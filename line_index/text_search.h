#pragma once

// Find in a viewer: a text looked for through a program a gigabyte long
// while the window stays live.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line_index/program_text.h"

namespace trelvane {

// A search for a text through a ProgramText, made a piece at a time so a
// window stays live on a gigabyte: each Step looks through a bounded number
// of bytes. The search is exact and case-sensitive, as the workshop's rules
// compare text; a match lies within one line and within its shown part.
class TextSearch {
 public:
  enum class Direction { Forward, Backward };
  enum class State { Searching, Found, NotFound };

  // Searches `text` for `needle` (not empty, without CR or LF: throws
  // std::invalid_argument otherwise). Forward: the first match that starts
  // at or after `from` and before `limit` (the end when none). Backward: the
  // last match that starts before `from` and at or after `limit` (the start
  // when none).
  TextSearch(const ProgramText& text, std::string needle, Direction direction, TextPosition from,
             std::optional<TextPosition> limit = std::nullopt);

  // Looks through up to `budget` more bytes. Searching means call again
  // (also when the lines ahead are not counted yet); Found and NotFound are final.
  State Step(std::size_t budget = 8 * 1024 * 1024);
  State state() const { return state_; }
  // The match, once Found.
  TextPosition found() const { return found_; }

 private:
  void StepForward(std::size_t budget);
  void StepBackward(std::size_t budget);
  // True when a match at `offset` lies in the shown part of its line; sets found_.
  bool Accept(std::uint64_t offset);
  std::size_t Read(std::uint64_t offset, char* into, std::size_t bytes);

  const ProgramText& text_;
  std::string needle_;
  Direction direction_;
  State state_ = State::Searching;
  std::uint64_t next_ = 0;   // forward: the first offset not yet searched; backward: one past the last
  std::optional<TextPosition> limitPosition_;
  std::uint64_t limit_ = 0;  // resolved once the lines there are counted
  bool limitKnown_ = false;
  TextPosition found_;
  std::vector<char> buffer_;
  platform::NativeFile own_;  // a file not held, open while it is searched
};

}  // namespace trelvane

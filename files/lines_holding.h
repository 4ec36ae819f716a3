#pragma once

// The whole lines of a file that hold any of a few texts, found while the
// file's bytes pass block by block, as CountFileLines reads them. Lines end at
// CR LF, LF or a lone CR, as LineReader splits them. A line lies wholly in one
// block or runs on from the block before; only the last line of a block can
// do so, and only that one is ever copied. Within a block, the lines holding
// a text are found by searching the block for the text (line_scan::FindText),
// so the lines between are never split out: for a program of the workshop's
// shape the search is about all the work there is. The header's marker lines
// are collected this way by the pre-pass and counted this way by the compare
// trace, so the two cannot split a line differently; LineReader::NextContaining
// finds the next line holding a text in its buffer with the same search
// (FirstLineHolding, LastLineStart), so "a line holding a text" has this one
// home.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/find_text.h"

namespace trelvane {

class LinesHolding {
 public:
  // Each text is at least one byte and holds no CR or LF.
  explicit LinesHolding(std::vector<std::string_view> texts)
      : texts_(std::move(texts)), looking_(texts_.size(), true) {}

  // Stops looking for text `i`: no line is found for it after this.
  void StopLooking(std::size_t i) { looking_[i] = false; }
  // False once every text has been stopped.
  bool Looking() const {
    for (bool looking : looking_) {
      if (looking) return true;
    }
    return false;
  }

  // Takes the file's next block and calls found(i, line) for every line
  // ended in it that holds text `i` (a line holding two texts is found once
  // for each); for each text in file order. `line` is valid during the call.
  template <typename Found>
  void Block(std::string_view block, Found&& found);

  // After the last block: a last line without a terminator is a line.
  template <typename Found>
  void Finish(Found&& found) {
    if (!pending_.empty()) Whole(pending_, found);
  }

  // The search both this visitor and LineReader::NextContaining make in the
  // bytes they hold, so that the two cannot find or split a line otherwise.
  // `lineStart` is where a line starts (after a terminator, or where the
  // bytes begin); the search for `text` (at least one byte, no CR or LF)
  // begins at `from`, at or after it, and `text` must stand wholly before
  // `end`. Returns the start of the line holding the first place found
  // (never before `lineStart`), or null when there is none. The line may run
  // on past `end`.
  static const char* FirstLineHolding(const char* lineStart, const char* from, const char* end,
                                      std::string_view text) {
    const char* hit = line_scan::FindText(from, end, text);
    if (hit == end) return nullptr;
    while (hit > lineStart && !IsTerminator(hit[-1])) --hit;
    return hit;
  }
  // The terminator that ends the line holding `p`: one must follow.
  static const char* LineEndAfter(const char* p) {
    while (!IsTerminator(*p)) ++p;
    return p;
  }
  // Where the last line of [begin, end) starts: just after its last
  // terminator, or `begin` when it holds none.
  static const char* LastLineStart(const char* begin, const char* end) {
    while (end > begin && !IsTerminator(end[-1])) --end;
    return end;
  }

 private:
  static bool IsTerminator(char c) { return c == '\r' || c == '\n'; }

  template <typename Found>
  void Whole(std::string_view line, Found& found) {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (looking_[i] && line.find(texts_[i]) != std::string_view::npos) found(i, line);
    }
  }

  std::vector<std::string_view> texts_;
  std::vector<bool> looking_;
  // The start of a line not yet ended: bounded by the longest line a
  // program may have, which the line count refuses beyond.
  std::string pending_;
  bool crBefore_ = false;
};

template <typename Found>
void LinesHolding::Block(std::string_view block, Found&& found) {
  if (!Looking()) return;
  const char* data = block.data();
  const std::size_t n = block.size();
  if (n == 0) return;
  std::size_t from = 0;
  if (crBefore_ && data[0] == '\n') from = 1;  // the LF of a CR LF cut between two reads
  crBefore_ = data[n - 1] == '\r';
  std::size_t first = from;
  while (first < n && !IsTerminator(data[first])) ++first;
  if (first == n) {
    pending_.append(data + from, n - from);
    return;
  }
  // The line that began in an earlier block ends here.
  if (pending_.empty()) {
    Whole(std::string_view(data + from, first - from), found);
  } else {
    pending_.append(data + from, first - from);
    Whole(pending_, found);
    pending_.clear();
  }
  // The last terminator of the block (there is one: `first`).
  const std::size_t last = static_cast<std::size_t>(LastLineStart(data + first, data + n) - data) - 1;
  // The lines after the first that end in this block: each starts after a
  // terminator at or behind `first`, and ends at one no later than `last`.
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const char* p = data + first + 1;
    const char* end = data + last;
    while (looking_[i] && p < end) {
      const char* start = FirstLineHolding(p, p, end, texts_[i]);
      if (start == nullptr) break;
      const char* stop = LineEndAfter(start);
      found(i, std::string_view(start, static_cast<std::size_t>(stop - start)));
      p = stop + 1;
    }
  }
  pending_.assign(data + last + 1, n - last - 1);
}

}  // namespace trelvane

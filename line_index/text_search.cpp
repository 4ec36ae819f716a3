#include "line_index/text_search.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "files/find_text.h"

namespace trelvane {
namespace {

// The first `n` bytes of `needle` in `bytes`, or null.
const void* FindBytes(const char* bytes, std::size_t size, const char* needle, std::size_t n) {
  const char* end = bytes + size;
  const char* at = line_scan::FindText(bytes, end, std::string_view(needle, n));
  return at == end ? nullptr : at;
}

}  // namespace

TextSearch::TextSearch(const ProgramText& text, std::string needle, Direction direction, TextPosition from,
                       std::optional<TextPosition> limit)
    : text_(text), needle_(std::move(needle)), direction_(direction), limitPosition_(limit) {
  if (needle_.empty() || needle_.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("TextSearch: the text must not be empty nor hold a line break");
  }
  // A place past the counted lines searches from their end.
  next_ = from.line < text_.LineCount() ? text_.OffsetOf(from) : text_.Snapshot().openStart;
  if (!limitPosition_) {
    limit_ = direction_ == Direction::Forward ? text_.size() : 0;
    limitKnown_ = true;
  }
}

TextSearch::State TextSearch::Step(std::size_t budget) {
  if (state_ != State::Searching) return state_;
  if (!limitKnown_) {
    if (limitPosition_->line < text_.LineCount()) {
      limit_ = text_.OffsetOf(*limitPosition_);
      limitKnown_ = true;
    } else if (text_.Counted()) {
      limit_ = direction_ == Direction::Forward ? text_.size() : 0;
      limitKnown_ = true;
    } else {
      return state_;  // the limit's line is not counted yet
    }
  }
  budget = std::max(budget, needle_.size() * 2);
  if (direction_ == Direction::Forward) {
    StepForward(budget);
  } else {
    StepBackward(budget);
  }
  if (state_ != State::Searching) platform::CloseQuietly(own_);
  return state_;
}

bool TextSearch::Accept(std::uint64_t offset) {
  const std::uint64_t line = text_.LineOfOffset(offset);
  const std::uint64_t column = offset - text_.LineStart(line);
  if (column + needle_.size() > text_.options().longestShownLine) return false;  // in the part not shown
  found_ = {line, column};
  state_ = State::Found;
  return true;
}

std::size_t TextSearch::Read(std::uint64_t offset, char* into, std::size_t bytes) {
  // A file the viewer does not hold is held while it is searched (as while
  // it is counted) and let go once the search is over.
  if (!text_.readAsShown_ || text_.file_) return text_.ReadAt(offset, into, bytes);
  if (!own_.IsOpen()) own_ = text_.OpenShown();
  return text_.ReadFrom(own_, offset, into, bytes);
}

void TextSearch::StepForward(std::size_t budget) {
  const std::size_t n = needle_.size();
  // Matches lie in counted lines only: up to the start of the line being counted.
  const ProgramText::Progress progress = text_.Snapshot();
  const bool counted = progress.done;
  const bool whole = counted && progress.scanned == text_.size();
  const std::uint64_t available = whole ? text_.size() : progress.openStart;
  const std::uint64_t end = std::min(available, limit_ + n - 1);
  if (next_ + n > end) {
    if (counted || end == limit_ + n - 1) state_ = State::NotFound;
    return;
  }
  const auto span = static_cast<std::size_t>(std::min<std::uint64_t>(budget, end - next_));
  buffer_.resize(span);
  const std::size_t got = Read(next_, buffer_.data(), span);
  std::size_t from = 0;
  while (from + n <= got) {
    const void* hit = FindBytes(buffer_.data() + from, got - from, needle_.data(), n);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data());
    if (next_ + at >= limit_) break;
    if (Accept(next_ + at)) return;
    from = at + 1;
  }
  if (got < n) {
    state_ = State::NotFound;
    return;
  }
  next_ += got - (n - 1);
}

void TextSearch::StepBackward(std::size_t budget) {
  const std::size_t n = needle_.size();
  if (next_ <= limit_) {
    state_ = State::NotFound;
    return;
  }
  // A match starting just before next_ may run past it.
  const std::uint64_t start = next_ - std::min<std::uint64_t>(budget, next_ - limit_);
  const std::uint64_t stop = std::min(text_.size(), next_ + n - 1);
  buffer_.resize(static_cast<std::size_t>(stop - start));
  const std::size_t got = Read(start, buffer_.data(), buffer_.size());
  std::string_view data(buffer_.data(), got);
  std::size_t before = static_cast<std::size_t>(next_ - start);  // matches start before this
  while (before > 0) {
    const std::size_t at = data.rfind(needle_, before - 1);
    if (at == std::string_view::npos) break;
    if (Accept(start + at)) return;
    before = at;
  }
  next_ = start;
  if (next_ <= limit_) state_ = State::NotFound;
}

}  // namespace trelvane

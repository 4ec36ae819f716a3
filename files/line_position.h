#pragma once

// Where a line stands, said one of two ways that do not mix: a LineNumber
// is counted from 1, as a machinist, a message, a label or a finding counts
// lines; a LineIndex from 0, as the readers and the views count them. Each
// turns into the other only by saying so (Index(), Number()), so the one
// place the 1 is added or taken off is here, and passing one where the other
// is meant does not compile.

#include <cstdint>

namespace trelvane {

class LineIndex;

// A line counted from 1. Zero is no line (a finding on no line).
class LineNumber {
 public:
  constexpr explicit LineNumber(std::uint64_t number) : number_(number) {}
  constexpr std::uint64_t value() const { return number_; }
  // The same line counted from 0; the line must be one (value() >= 1).
  constexpr LineIndex Index() const;
  constexpr LineNumber operator+(std::uint64_t lines) const { return LineNumber(number_ + lines); }
  friend constexpr bool operator==(LineNumber a, LineNumber b) { return a.number_ == b.number_; }
  friend constexpr bool operator!=(LineNumber a, LineNumber b) { return a.number_ != b.number_; }
  friend constexpr bool operator<(LineNumber a, LineNumber b) { return a.number_ < b.number_; }

 private:
  std::uint64_t number_;
};

// A line counted from 0.
class LineIndex {
 public:
  constexpr explicit LineIndex(std::uint64_t index) : index_(index) {}
  constexpr std::uint64_t value() const { return index_; }
  // The same line counted from 1.
  constexpr LineNumber Number() const { return LineNumber(index_ + 1); }
  constexpr LineIndex operator+(std::uint64_t lines) const { return LineIndex(index_ + lines); }
  friend constexpr bool operator==(LineIndex a, LineIndex b) { return a.index_ == b.index_; }
  friend constexpr bool operator!=(LineIndex a, LineIndex b) { return a.index_ != b.index_; }
  friend constexpr bool operator<(LineIndex a, LineIndex b) { return a.index_ < b.index_; }

 private:
  std::uint64_t index_;
};

constexpr LineIndex LineNumber::Index() const { return LineIndex(number_ - 1); }

// Lines `first` to `last`, both counted (first <= last): a stretch of a
// program, such as the header a conversion wrote.
struct LineSpan {
  LineNumber first{0};
  LineNumber last{0};
};

}  // namespace trelvane

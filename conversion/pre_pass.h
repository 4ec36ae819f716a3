#pragma once

// The one read of a program before its conversion writes anything. A
// conversion needs three things from the whole program before the first body
// line: its number of lines (the progress bar's maximum, and what the body
// pass must read), the lines its header's marker lines are built from (every
// line holding "G0 G90", every line holding "S", in order), and, to prove
// later that the body pass read the same program, a checksum of every byte.
// All three come from the same blocks of one read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/cancel.h"
#include "exact_rules/marker_line_source.h"
#include "files/open_file.h"

namespace trelvane {

// The lines holding one text, kept back to back, and where each ends.
struct PrePassKept {
  std::string_view text;
  std::string bytes;
  std::vector<std::uint32_t> ends;
  bool overflowed = false;  // too many to keep: the lines were let go
};

class PrePass : public MarkerLineSource {
 public:
  // The most bytes of lines kept for one condition. A program of the
  // workshop's shape has a handful of such lines; one with millions (an "S"
  // in every block) overflows it, and that condition then gets a pass of its
  // own over the program when the header needs its lines: slower, never
  // wrong, and the memory stays the same whatever the program.
  static constexpr std::size_t kDefaultBudget = 1024 * 1024;

  // Reads `input` once from its start: counts its lines as LineReader splits
  // them, takes the checksum of its bytes and keeps, per text of
  // `conditions` (each at least one byte, no CR or LF), the lines holding it.
  // Throws FileError as CountFileLines does, or Cancelled.
  PrePass(const OpenFile& input, const std::vector<std::string_view>& conditions,
          const CancelToken& cancel = CancelToken::Never(), std::size_t budget = kDefaultBudget);

  long long lines() const { return lines_; }
  std::uint64_t checksum() const { return checksum_; }
  std::uint64_t bytes() const { return bytes_; }

  // Calls each(line) for every line of the program holding `condition` (one
  // of those given), in program order. When its lines did not fit the budget,
  // this reads the program again, and throws FileError saying it "changed
  // while being converted" when that read gave other bytes than the first.
  void ForEachLineHolding(std::string_view condition, const std::function<void(std::string_view)>& each,
                          const CancelToken& cancel = CancelToken::Never()) const override;

  // False when the lines of `condition` overflowed the budget (for tests).
  bool Kept(std::string_view condition) const;

 private:
  const PrePassKept* Find(std::string_view condition) const;

  const OpenFile& input_;
  std::vector<PrePassKept> kept_;
  long long lines_ = 0;
  std::uint64_t checksum_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace trelvane

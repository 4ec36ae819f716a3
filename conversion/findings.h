#pragma once

// What the checks of a conversion or a Modify found: places in a program
// where a fixed-position text rule wrote something a controller would misread.
// The rules stay as they are; a finding only tells the machinist where to look.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

enum class FindingKind {
  kNoToolLengthLine,    // a tool-length marker found no "G0 G90" block
  kToolLengthValue,     // a tool-length line whose height is not a plain number
  kSpindleLine,         // a spindle line whose digits are not the block's speed
  kNoSpindleLine,       // a spindle marker found no "S" block, yet the program starts the spindle
  kDroppedMove,         // a block with a move or feed left out by a drop pattern
  kSpindleCut,          // the body's spindle cut took more than "S1000 M3"
  kWrittenTwice,        // a block with a move written twice
  kLaterToolLength,     // a later tool's G43 block turned into a plain move
  kModifyFeedCut,       // Modify's feed cut took more than the F word
  kModifySpindleCut,    // Modify's spindle cut took more than "S1000 M3"
};

// What a command does with a program the checks found fault with.
enum class FindingPolicy {
  kReport,  // write it and report the findings
  kRefuse,  // report the findings and leave the program's old version as it was
};

// One place where a rule misfired.
struct Finding {
  FindingKind kind;
  std::uint64_t inputLine = 0;   // from 1; 0 when it is about the whole program
  std::uint64_t outputLine = 0;  // from 1; 0 when nothing was written for it
  std::string inputText;         // the block read, or empty
  std::string written;           // what the rule wrote, or empty
};

// The findings of one program. Only the first kMaxKept are kept; `total`
// counts them all, so a program full of misfires costs bounded memory.
struct ProgramFindings {
  static constexpr std::size_t kMaxKept = 200;

  std::string entryName;
  std::filesystem::path path;  // the file the line numbers count in
  std::vector<Finding> kept;
  std::uint64_t total = 0;

  void Add(Finding finding);
  bool empty() const { return total == 0; }
};

// A short name of the kind, for a summary ("spindle line").
std::string_view KindName(FindingKind kind);

// What went wrong and why it matters, in plain words: the block, what the
// rule wrote and what a machinist should make of it.
std::string FindingText(const Finding& finding);

// "N findings" or "1 finding".
std::string FindingCount(std::uint64_t count);

// Appends to a closing message a paragraph that says which programs have
// findings and how many; nothing when none has.
void AppendFindingsSummary(std::string& message, const std::vector<ProgramFindings>& programs);

// Every kept finding of the programs, one per line, as "NAME:LINE: TEXT",
// and a line for those not kept.
std::string FindingsReport(const std::vector<ProgramFindings>& programs);

}  // namespace trelvane

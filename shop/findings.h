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
  kEmptyTemplate,       // the format's header or footer template holds no line
  kEndInBody,           // a program end (M30, M2, M99) or a "%" left in the body (G-code rules)
  kCoolantDiffers,      // the output's coolant differs from the program's where they are proven alike (G-code rules)
  kCutShort,            // no program end after the last block: cut short, or still being written
};

// What a command does with a program the checks found fault with.
enum class FindingPolicy {
  kReport,  // write it and report the findings
  kRefuse,  // report the findings and leave the program's old version as it was
};

// A finding quotes at most this many bytes of a block and of what the rule
// wrote: enough to find the block, while a block of megabytes (a setup sheet
// written into one comment) costs a finding no more than a short one.
inline constexpr std::size_t kMaxQuotedBytes = 80;

// The start of `text` a message quotes: all of it when at most
// kMaxQuotedBytes long, otherwise its first bytes, never half a UTF-8
// character.
std::string_view QuotedStart(std::string_view text);

// One place where a rule misfired.
struct Finding {
  FindingKind kind;
  std::uint64_t inputLine = 0;   // from 1; 0 when it is about the whole program
  std::uint64_t outputLine = 0;  // from 1; 0 when nothing was written for it
  std::string inputText;         // the block read (its start only, see below), or empty
  std::string written;           // what the rule wrote (the same), or empty
  // The whole sizes of a block and of what was written, when the texts above
  // hold only their first bytes; 0 when they hold it all.
  std::uint64_t inputBytes = 0;
  std::uint64_t writtenBytes = 0;
};

// A finding whose texts are quoted from `inputText` and `written`: each
// whole when at most kMaxQuotedBytes long, otherwise its first bytes (never
// half a UTF-8 character) and its whole size.
Finding MakeFinding(FindingKind kind, std::uint64_t inputLine, std::uint64_t outputLine, std::string_view inputText,
                    std::string_view written);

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

// Takes each program's findings as soon as its checks are done, so that a
// front end can show them while the run goes on and the run need not hold
// them to its end.
class FindingsObserver {
 public:
  virtual ~FindingsObserver() = default;

  // One program with at least one finding, once it is done (written,
  // refused or failed), in the order the programs were run.
  virtual void ProgramChecked(ProgramFindings program) = 0;
};

// The findings of a whole run, in bounded memory: programs are listed in
// order while the run has fewer than kMaxKept findings listed; the program
// that reaches the bound keeps only what fits, and later programs are only
// counted. A run of twenty thousand programs full of misfires thus holds a
// thousand findings, and still says how many there were.
class BatchFindings {
 public:
  static constexpr std::uint64_t kMaxKept = 1000;
  // A closing message names at most this many programs; the rest are counted.
  static constexpr std::size_t kMaxNamed = 20;

  // Takes one program's findings (nothing when it has none). Returns the
  // program as listed, its kept findings cut to the room left, or nullptr
  // when there was no room left and it is only counted. The pointer is good
  // until the next call.
  const ProgramFindings* Add(ProgramFindings program);

  // Lets go of the programs listed so far, for a front end that has shown
  // them; the counts stay, and so does the room they took.
  void ReleaseListed() { listed_.clear(); }

  const std::vector<ProgramFindings>& listed() const { return listed_; }
  std::uint64_t total() const { return total_; }            // every finding of the run
  std::uint64_t programs() const { return programs_; }      // programs with a finding
  std::uint64_t kept() const { return kept_; }              // findings listed, released ones too
  std::uint64_t notKept() const { return total_ - kept_; }  // findings left out of the lists
  std::uint64_t unlistedPrograms() const { return unlistedPrograms_; }  // programs only counted
  std::uint64_t unlistedFindings() const { return unlistedFindings_; }  // their findings
  bool empty() const { return programs_ == 0; }

 private:
  std::vector<ProgramFindings> listed_;
  std::uint64_t total_ = 0;
  std::uint64_t programs_ = 0;
  std::uint64_t kept_ = 0;
  std::uint64_t unlistedPrograms_ = 0;
  std::uint64_t unlistedFindings_ = 0;
};

// What went wrong and why it matters, in plain words: the block, what the
// rule wrote and what a machinist should make of it.
std::string FindingText(const Finding& finding);

// "N findings" or "1 finding".
std::string FindingCount(std::uint64_t count);

// Appends to a closing message a paragraph that says which programs have
// findings and how many (the first kMaxNamed programs by name, the others
// counted), and how many findings the list leaves out; nothing when no
// program has a finding.
void AppendFindingsSummary(std::string& message, const BatchFindings& findings);

// Every listed finding, one per line, as "NAME:LINE: TEXT", a line for each
// program whose list was cut, and a last line for the programs not listed.
std::string FindingsReport(const BatchFindings& findings);

// The line that closes a list of findings cut by the run's bound: "... and N
// more findings in M programs not shown"; empty when no program went unlisted.
std::string UnlistedFindingsLine(const BatchFindings& findings);

}  // namespace trelvane

#pragma once

// The text rules that put a new feed and spindle speed into a program line.
// They do not parse G-code: they look for letters anywhere in the line, cut a
// fixed number of characters from its end and append the new word. Crude, and
// exactly what the shop's programs have always been rewritten with.

#include <optional>
#include <string>
#include <string_view>

#include "shop/findings.h"

#include "maintenance/modify_settings.h"

namespace trelvane {

// One rewritten line as pieces to write back to back: what is kept of the
// line read, then the new word (empty pieces when the line stays as it was).
struct ModifiedLine {
  std::string_view kept;
  std::string_view letter;  // " F" or "S"
  std::string_view value;   // the feed text or the spindle speed's digits
  std::string_view suffix;  // " M3" after a new spindle speed

  std::string Joined() const;
};

// Applies the rules to line after line with one set of settings, working
// out the spindle speed's digits once. The first rule that applies decides:
//   1. a line that contains "G1 " stays as it is;
//   2. with the feed set, a line that contains "F" loses its last 5
//      characters and gets " F" and the feed text;
//   3. a line that contains "M03S1000" stays as it is;
//   4. with the spindle speed set, a line that contains "S" loses its last 8
//      characters and gets "S", the speed and " M3";
//   5. any other line stays as it is.
// A line no longer than the cut keeps nothing in front of the new word.
class LineModifier {
 public:
  explicit LineModifier(const ModifySettings& settings);

  // The first letters of every text a rule looks for: a line holding none of
  // them stays as it is.
  static constexpr std::string_view kRuleStarts = "GFMS";

  // The pieces for `line`; they point into `line` and into this object.
  ModifiedLine Apply(std::string_view line) const;

  // The same, for a caller that already knows whether `line` holds one of
  // kRuleStarts (a LineReader watching them knows it from its scan).
  ModifiedLine Apply(std::string_view line, bool holdsRuleStart) const;

 private:
  std::string feedText_;
  std::string spindleDigits_;
  bool feedSet_;
  bool spindleSet_;
};

// Whether the rule that rewrote `line` into `modified` cut more than the word
// it replaces: the feed cut of five characters must take the F word and no
// other ("Y20. F80" loses ". F80"), the spindle cut of eight the S word and
// " M3". The kind of finding, or nothing when the cut was clean or no rule
// applied.
std::optional<FindingKind> ModifyMisfire(std::string_view line, const ModifiedLine& modified);

// The line to write for one line read.
std::string ModifyLine(std::string_view line, const ModifySettings& settings);

}  // namespace trelvane

#pragma once

// The shop's spindle block, in one place for every rule that reads or writes
// one: the block ends in the spindle word "S1000 M3", eight characters, which
// the body's spindle rule and Modify cut off, and from which the header's
// spindle line takes the four digits; and what starts the spindle, for each
// rule set.

#include <cstddef>
#include <string_view>

#include "shop/word_reader.h"

namespace trelvane {

// The spindle word's letter, its end and its length as the shop writes it:
// "S", four digits, " M3".
inline constexpr char kSpindleLetter = 'S';
inline constexpr std::string_view kSpindleWordEnd = " M3";
inline constexpr std::size_t kSpindleWordLength = 8;

// Which spindle words at the end of a block a rule takes as the shop's: what
// may stand between "S" and " M3" in the block's last eight characters.
struct SpindleWordShape {
  std::size_t fewestSpeedCharacters;  // after the "S"
  std::size_t mostSpeedCharacters;
  bool pointInSpeed;     // a "." counts as a speed character ("S100. M3")
  bool blanksBeforeS;    // a shorter word may have blanks before its "S" (" S800 M3")
};

// The two rules that read a spindle word, and why they take different ones:
//
// - The conversion's check flags a block the header's spindle line does not
//   take whole: that line takes the four characters before " M3", so only
//   "S", exactly four digits and " M3" fill it right. "G0 S800 M3" gives the
//   header "S800 " and is a finding.
// - Modify cuts the last eight characters and writes a word of its own: any
//   speed word that is all of what it cuts is replaced cleanly, with blanks
//   before it ("G0 S800 M3" cuts " S800 M3") or a point ("S10. M3"). Only a
//   cut that takes part of another word is a finding.
inline constexpr SpindleWordShape kHeaderSpindleWord = {4, 4, false, false};
inline constexpr SpindleWordShape kModifySpindleWord = {1, kSpindleWordLength - kSpindleWordEnd.size() - 1, true, true};

// The last eight characters of `block`, or all of it when it is shorter:
// what the spindle cut removes. Points into `block`.
inline std::string_view SpindleWordPlace(std::string_view block) {
  return block.size() > kSpindleWordLength ? block.substr(block.size() - kSpindleWordLength) : block;
}

// True when the last eight characters of `block` (all of it, when shorter)
// are a spindle word of `shape`: blanks where the shape allows them, "S",
// the speed and " M3".
bool EndsInSpindleWord(std::string_view block, const SpindleWordShape& shape);

// --- What starts the spindle, for each rule set --------------------------------
//
// Both rule sets look for the block that starts the spindle, and on purpose
// they read it differently:
//
// - The exact rules are text rules: a spindle start is one of these texts,
//   in capitals, as the workshop's post writes them. The body's scan finds
//   them anywhere in a block ("M3" is also in "M30"); HasSpindleStartWord
//   then takes only one standing as a whole word outside a comment.
// - The G-code rules read words by value: M3 or M4, in either case, with
//   any zeros before the digit and blanks after the letter ("m3", "M003",
//   "M 3", "M03.0"), as a controller reads them.
//
// Where they differ: "m3", "M003", "M 3" and "M3.0" start the spindle for
// the G-code rules only. Neither takes "M30", "M3.5", "M-3" or a start in a
// comment.

inline constexpr std::string_view kSpindleStartTexts[] = {"M3", "M03", "M4", "M04"};

// True when `block` holds one of kSpindleStartTexts as a whole word outside
// a comment: the text, not followed by another digit or a decimal point.
bool HasSpindleStartWord(std::string_view block);

// The spindle direction a word read as G-code starts: 3 for M3
// (clockwise), 4 for M4 (counter-clockwise), 0 for any other word.
int SpindleStartDirection(const GcodeWord& word);

// The spindle starts a block holds, read as G-code words.
struct SpindleStarts {
  bool clockwise = false;         // M3
  bool counterClockwise = false;  // M4

  bool Any() const { return clockwise || counterClockwise; }
};
SpindleStarts SpindleStartsOf(const GcodeBlock& block);

// The block's first word that starts the spindle, read as G-code, or null.
const GcodeWord* FirstSpindleStart(const GcodeBlock& block);

}  // namespace trelvane

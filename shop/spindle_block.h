#pragma once

// The shop's spindle block, in one place for every rule that reads or writes
// one: the block ends in the spindle word "S1000 M3", eight characters, which
// the body's spindle rule and Modify cut off, and from which the header's
// spindle line takes the four digits.

#include <cstddef>
#include <string_view>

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

}  // namespace trelvane

/*
 * Recognises the shop's spindle word at the end of a block, and finds spindle starts either by
 * text or by G-code word value. EndsInSpindleWord cuts the block's last eight characters down to
 * the speed and checks it against a shape's limits. HasSpindleStartWord compares whole words from
 * NextBlockPiece with the start texts. The G-code helpers reduce each word to a direction of 3, 4
 * or 0.
 */
#include "shop/spindle_block.h"

namespace trelvane {

bool EndsInSpindleWord(std::string_view block, const SpindleWordShape& shape) {
  std::string_view word = SpindleWordPlace(block);
  // A block shorter than three characters fails here, before any substr could start below zero.
  if (word.size() < kSpindleWordEnd.size() || word.substr(word.size() - kSpindleWordEnd.size()) != kSpindleWordEnd) {
    return false;
  }
  word.remove_suffix(kSpindleWordEnd.size());
  // For kHeaderSpindleWord, "G0 S800 M3" leaves " S800" here: its blank stays and the letter test
  // below fails.
  if (shape.blanksBeforeS) {
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  }
  if (word.empty() || word.front() != kSpindleLetter) return false;
  const std::string_view speed = word.substr(1);
  // Under kModifySpindleWord the speed takes 1 to 4 characters (8 minus the 3 of " M3" minus the
  // "S"); the header shape takes exactly 4.
  if (speed.size() < shape.fewestSpeedCharacters || speed.size() > shape.mostSpeedCharacters) return false;
  for (char c : speed) {
    if (!((c >= '0' && c <= '9') || (shape.pointInSpeed && c == '.'))) return false;
  }
  return true;
}

bool HasSpindleStartWord(std::string_view block) {
  std::size_t at = 0;
  BlockPiece piece;
  while (NextBlockPiece(block, at, piece)) {
    // The text rules' word: its number right after the letter, as written.
    if (piece.kind != BlockPiece::Kind::kWord || !piece.HasNumber() || piece.numberAt != piece.at + 1) continue;
    // The letter and its number are compared together, so "M30" never equals "M3".
    const std::string_view word = block.substr(piece.at, piece.numberEnd - piece.at);
    for (std::string_view text : kSpindleStartTexts) {
      if (word == text) return true;
    }
  }
  return false;
}

int SpindleStartDirection(const GcodeWord& word) {
  if (word.Is('M', 3)) return 3;
  if (word.Is('M', 4)) return 4;
  return 0;
}

SpindleStarts SpindleStartsOf(const GcodeBlock& block) {
  SpindleStarts starts;
  for (const GcodeWord& word : block.words) {
    const int direction = SpindleStartDirection(word);
    // The flags build up over every word, so a block holding both M3 and M4 sets both.
    starts.clockwise = starts.clockwise || direction == 3;
    starts.counterClockwise = starts.counterClockwise || direction == 4;
  }
  return starts;
}

const GcodeWord* FirstSpindleStart(const GcodeBlock& block) {
  for (const GcodeWord& word : block.words) {
    if (SpindleStartDirection(word) != 0) return &word;
  }
  return nullptr;
}

}  // namespace trelvane

#pragma once

// The one reader of a block's words, for everything that reads a program as
// G-code words: the G-code rules, the controller model and its proof
// (through gcode/gcode_block.h), the header templates' lines, and the light
// reading the exact rules' checks make (shop/block_words.h), which takes
// comments as this reader does.
//
// A word is a letter and a number, in either case, with or without blanks
// between words ("G43H1Z2." and "g43 h1 z2.0" are the same words). What is
// not a word is told apart and never taken for one: the block number (N),
// comments in parentheses and after ";", a "%" line, the program number
// ("O1000" or ":0001" alone in its block) and a block-delete "/" at the
// start. Numbers keep the text they were written with, so what is copied
// from a program reads as the program wrote it.

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace trelvane {

// --- The scanner ---------------------------------------------------------------

// One piece of a block, as the scanner splits it from left to right.
struct BlockPiece {
  enum class Kind {
    kWord,     // a letter, in either case, and the number after it, if any
    kComment,  // "(" to the first ")", or to the line's end; ";" to the line's end
    kOther,    // one character that is none of those (a digit alone, "#", ")", ":")
  };
  Kind kind = Kind::kOther;
  std::size_t at = 0;   // where it starts
  std::size_t end = 0;  // one past its end
  // A word's letter as written, and where its number stands (blanks may
  // come between); without a number both are just after the letter.
  char letter = 0;
  std::size_t numberAt = 0;
  std::size_t numberEnd = 0;

  bool HasNumber() const { return numberEnd > numberAt; }
};

// Reads the next piece of `line` at `at` or after it (blanks, a space or a
// tab, are passed over) and moves `at` past it; false at the line's end.
// A comment ends at the first ")" after its "(": a "(" inside a comment
// opens nothing, as a controller reads it.
bool NextBlockPiece(std::string_view line, std::size_t& at, BlockPiece& piece);

// The end of the number that starts at `at`: an optional sign, digits and at
// most one point, with a digit somewhere. `at` when none starts there.
std::size_t NumberEnd(std::string_view line, std::size_t at);

// --- Words and blocks -----------------------------------------------------------

// True when two numbers of a program are one value ("3" and "03.", "M3" and "M03").
inline bool Same(double a, double b) { return std::fabs(a - b) < 1e-6; }

struct GcodeWord {
  char letter = 0;          // upper case
  std::string_view number;  // as written: sign, digits, point; empty when the letter has none
  double value = 0;         // what the number says (0 when there is none)
  std::size_t at = 0;       // where the letter stands in the block
  std::size_t numberAt = 0;   // where the number starts (just after the letter when there is none)
  std::size_t numberEnd = 0;  // one past its last character

  // True for the word `letter` with the value `code` ("M3" and "M03" are M 3).
  bool Is(char letter, double code) const;
};

struct GcodeBlock {
  static constexpr std::size_t kReadable = static_cast<std::size_t>(-1);

  bool tapeMark = false;       // a "%" line
  bool programNumber = false;  // "O1000" or ":0001", with nothing but comments beside it
  bool blockDelete = false;    // "/" before the block
  bool blockNumber = false;    // an N word
  bool comment = false;        // a comment in parentheses or after ";"
  std::vector<GcodeWord> words;  // in order; block and program numbers left out
  // Where the first thing stands that is neither a word, a comment nor a
  // blank ("#100=5", "[", "*"), or kReadable. A letter without a number
  // ("SUPA") is kept as a word with an empty number: a template marks with
  // it where a value goes ("G43 Z H01"); in a program it makes the block
  // one the rules cannot read (see Readable).
  std::size_t unreadableAt = kReadable;

  // Nothing in the block but blanks.
  bool Blank() const { return !tapeMark && !programNumber && !blockDelete && !blockNumber && !comment &&
                              words.empty() && unreadableAt == kReadable; }
  // Comments, a block number or a block delete, and no word.
  bool CommentOnly() const { return !tapeMark && !programNumber && words.empty() && unreadableAt == kReadable &&
                                    !Blank(); }
  // Every word has its number and nothing is left that is not a word.
  bool Readable() const;

  // The first word with `letter`, or null.
  const GcodeWord* Find(char letter) const;
  // How many words have `letter`.
  int Count(char letter) const;
  // True when the block holds the word `letter` `code` ("G", 43).
  bool Has(char letter, double code) const;
  // True when it holds a word of one of `letters`.
  bool HasAnyOf(std::string_view letters) const;
};

// Reads `line` (without its terminator) into `block`, reusing its storage.
// The views in the words point into `line`.
void ReadGcodeBlock(std::string_view line, GcodeBlock& block);

// The letters of a block that move an axis: the linear and rotary axes.
inline constexpr std::string_view kAxisLetters = "XYZABCUVW";

}  // namespace trelvane

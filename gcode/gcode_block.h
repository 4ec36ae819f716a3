#pragma once

// One block of a part program read as G-code words: the one reader for the
// G-code rules of the conversion, the controller model and its proof. A word is a letter and a number, in either case, with or
// without blanks between words ("G43H1Z2." and "g43 h1 z2.0" are the same
// words). What is not a word is told apart and never taken for one: the
// block number (N), comments in parentheses and after ";", a "%" line, the
// program number ("O1000" or ":0001" alone in its block) and a block-delete
// "/" at the start. Numbers keep the text they were written with, so what is
// copied from a program reads as the program wrote it.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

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

// --- Modal state ---------------------------------------------------------------
//
// The modes a block runs under that the G-code rules keep track of at the
// start of a program: where its blocks would run under other modes than in
// the program, because the header's lines stand before them and some of the
// program's own start blocks are left out, the rules refuse the program.

enum class ModalGroup {
  kMotion,      // G0 G1 G2 G3, canned cycles (G80 ends a cycle)
  kDistance,    // G90 absolute, G91 incremental
  kUnits,       // G20 inch, G21 millimetre (G70, G71 on Siemens)
  kPlane,       // G17 G18 G19
  kWorkOffset,  // G54 to G59
  kFeedMode,    // G93 G94 G95
};
inline constexpr std::size_t kModalGroups = 6;

// What a modal G code of `group` is called in a message ("G91 (incremental)").
const char* ModalGroupName(ModalGroup group);

// The group a G code belongs to, if it is one of those kept track of; G70
// and G71 are units only where `siemensUnits` (elsewhere they are cycles).
std::optional<ModalGroup> GroupOf(double gCode, bool siemensUnits);

// The modes in effect; each unknown until a block sets it.
struct ModalState {
  std::array<std::optional<double>, kModalGroups> value{};

  std::optional<double> operator[](ModalGroup group) const { return value[static_cast<std::size_t>(group)]; }
  // Sets the modes `block` sets (units normalised to G20 or G21).
  void Apply(const GcodeBlock& block, bool siemensUnits);
};

// The value a units code stands for: G70 and G71 (Siemens) as G20 and G21.
double NormalisedUnits(double gCode);

// True for motion codes that cut: G1 G2 G3 and the drilling and tapping
// cycles (G73 G74 G76 G81 to G89).
bool IsCuttingMotion(double motion);

// The groups `block` runs under: its axis words under distance, units, work
// offset and motion; arcs and cycles under the plane too; a feed under units
// and feed mode; each but where the block sets the mode itself. `motion` is
// the motion the block runs with.
std::array<bool, kModalGroups> GroupsReliedOn(const GcodeBlock& block, std::optional<double> motion,
                                              bool siemensUnits);

// The G code `group` is set to in `state`, as a word ("G91"), or "none".
std::string ModeText(ModalGroup group, std::optional<double> value);

}  // namespace trelvane

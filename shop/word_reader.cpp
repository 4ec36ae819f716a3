/*
 * Reads one line of a program into a GcodeBlock. ReadGcodeBlock clears the block, handles a
 * leading "%" or "/", and then walks the line with NextBlockPiece. NextBlockPiece skips blanks and
 * uses NumberEnd to find where each word's number ends. Block numbers and a leading program number
 * are noted as flags and are not kept as words. The first piece that is neither a word nor a
 * comment stops reading, and its place goes into unreadableAt. ValueOf turns the number text into
 * the value that the GcodeBlock queries compare with Same.
 */
#include "shop/word_reader.h"

namespace trelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What a number NumberEnd found says. Codes, tools, registers and speeds are
// compared by it; every number copied keeps its text.
double ValueOf(std::string_view number) {
  bool negative = false;
  // Taking the sign off first leaves only digits and at most one point, since the text comes from
  // NumberEnd's bounds.
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  double value = 0;
  // For "-12.5" the value is 12 before the point, then 5 times 0.1 is added, giving -12.5; ".5"
  // gives 0.5.
  double scale = 0;  // 0 before the point, then the place of the next digit
  for (char c : number) {
    if (c == '.') {
      scale = 0.1;
    } else if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      value += (c - '0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

}  // namespace

// --- The scanner ---------------------------------------------------------------

std::size_t NumberEnd(std::string_view line, std::size_t at) {
  std::size_t i = at;
  // A sign is only taken on trial: with no digit after it, as in "X-", the end returned is `at`.
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < line.size(); ++i) {
    if (IsDigit(line[i])) {
      digit = true;
    } else if (line[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digit ? i : at;
}

bool NextBlockPiece(std::string_view line, std::size_t& at, BlockPiece& piece) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size()) return false;
  piece = BlockPiece();
  piece.at = at;
  const char c = line[at];
  if (c == '(') {
    piece.kind = BlockPiece::Kind::kComment;
    const std::size_t close = line.find(')', at + 1);
    // A "(" with no ")" after it takes the rest of the line as a comment.
    piece.end = close == std::string_view::npos ? line.size() : close + 1;
  } else if (c == ';') {
    piece.kind = BlockPiece::Kind::kComment;
    piece.end = line.size();
  } else if (IsLetter(c)) {
    piece.kind = BlockPiece::Kind::kWord;
    piece.letter = c;
    std::size_t j = at + 1;
    while (j < line.size() && IsBlank(line[j])) ++j;
    const std::size_t end = NumberEnd(line, j);
    if (end == j) {
      // Without a number the piece ends just after the letter, so "SUPA" gives four words S, U, P
      // and A, each with an empty number.
      piece.numberAt = piece.numberEnd = piece.end = at + 1;
    } else {
      piece.numberAt = j;
      piece.numberEnd = piece.end = end;
    }
  } else {
    piece.kind = BlockPiece::Kind::kOther;
    piece.end = at + 1;
  }
  at = piece.end;
  return true;
}

// --- Words and blocks -----------------------------------------------------------

bool GcodeWord::Is(char l, double code) const { return letter == l && !number.empty() && Same(value, code); }

bool GcodeBlock::Readable() const {
  if (unreadableAt != kReadable) return false;
  for (const GcodeWord& word : words) {
    // A letter left without a number makes the block unreadable even when unreadableAt is still
    // kReadable.
    if (word.number.empty()) return false;
  }
  return true;
}

const GcodeWord* GcodeBlock::Find(char letter) const {
  for (const GcodeWord& word : words) {
    if (word.letter == letter) return &word;
  }
  return nullptr;
}

int GcodeBlock::Count(char letter) const {
  int count = 0;
  for (const GcodeWord& word : words) count += word.letter == letter;
  return count;
}

bool GcodeBlock::Has(char letter, double code) const {
  for (const GcodeWord& word : words) {
    if (word.Is(letter, code)) return true;
  }
  return false;
}

bool GcodeBlock::HasAnyOf(std::string_view letters) const {
  for (const GcodeWord& word : words) {
    if (letters.find(word.letter) != std::string_view::npos) return true;
  }
  return false;
}

void ReadGcodeBlock(std::string_view line, GcodeBlock& block) {
  // Every flag is reset because the caller reuses one block for line after line.
  block.tapeMark = block.programNumber = block.blockDelete = block.blockNumber = block.comment = false;
  block.words.clear();
  block.unreadableAt = GcodeBlock::kReadable;

  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '%') {
    // A tape mark; whatever follows it on the line is the controller's to ignore.
    block.tapeMark = true;
    return;
  }
  if (i < line.size() && line[i] == '/') {
    block.blockDelete = true;
    ++i;
    // Only one digit of a switch is passed over: "/12" leaves "2" as a kOther piece, which stops
    // reading.
    if (i < line.size() && IsDigit(line[i])) ++i;  // the switch of "/2"
  }
  bool first = true;  // nothing but blanks, comments or the block number met yet
  std::size_t programNumberAt = GcodeBlock::kReadable;
  BlockPiece piece;
  while (NextBlockPiece(line, i, piece)) {
    if (piece.kind == BlockPiece::Kind::kComment) {
      block.comment = true;
      continue;
    }
    if (piece.kind == BlockPiece::Kind::kOther) {
      if (line[piece.at] == ':' && first) {
        // The program number as older posts write it: ":0001".
        const std::size_t end = NumberEnd(line, piece.at + 1);
        // ':' alone with no number falls through and makes the block unreadable at the ':'.
        if (end != piece.at + 1) {
          programNumberAt = piece.at;
          first = false;
          // Reading resumes after the number, since the ':' piece itself was one character long.
          i = end;
          continue;
        }
      }
      // Words read before this point stay in the block.
      block.unreadableAt = piece.at;
      return;
    }
    GcodeWord word;
    word.letter = Upper(piece.letter);
    word.at = piece.at;
    word.numberAt = piece.numberAt;
    word.numberEnd = piece.numberEnd;
    if (piece.HasNumber()) {
      word.number = line.substr(piece.numberAt, piece.numberEnd - piece.numberAt);
      word.value = ValueOf(word.number);
    }
    // An N word with a number is left out wherever it stands in the block.
    if (word.letter == 'N' && !word.number.empty()) {
      block.blockNumber = true;
      continue;
    }
    // An O word after a word has been kept, as in "G0 O5", stays a word.
    if (word.letter == 'O' && first && !word.number.empty()) {
      programNumberAt = word.at;
      first = false;
      continue;
    }
    first = false;
    block.words.push_back(word);
  }
  if (programNumberAt != GcodeBlock::kReadable) {
    if (block.words.empty()) {
      block.programNumber = true;
    } else {
      // "O1000 G0 X1." or ":1 M3": a program number is a block of its own.
      block.unreadableAt = programNumberAt;
    }
  }
}

}  // namespace trelvane

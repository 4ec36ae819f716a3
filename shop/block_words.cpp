#include "shop/block_words.h"

#include "shop/word_reader.h"

namespace trelvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsNumber(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }

constexpr std::string_view kMoveAndFeedLetters = "XYZABCUVWIJKRF";

}  // namespace

bool HasMoveOrFeedWord(std::string_view block) {
  std::size_t at = 0;
  BlockPiece piece;
  while (NextBlockPiece(block, at, piece)) {
    if (piece.kind != BlockPiece::Kind::kWord || kMoveAndFeedLetters.find(piece.letter) == std::string_view::npos) {
      continue;
    }
    // The number right after the letter, as the text rules see it: "X 1." is no word to them.
    if (piece.at + 1 < block.size() && StartsNumber(block[piece.at + 1])) return true;
  }
  return false;
}

bool IsWholeWord(std::string_view text, char letter) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() < 2 || text.front() != letter) return false;
  for (char c : text.substr(1)) {
    if (!IsDigit(c) && c != '.') return false;
  }
  return true;
}

}  // namespace trelvane

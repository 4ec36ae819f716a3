#include "shop/block_words.h"

namespace trelvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsNumber(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }

constexpr std::string_view kMoveAndFeedLetters = "XYZABCUVWIJKRF";

}  // namespace

bool HasMoveOrFeedWord(std::string_view block) {
  int comment = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (c == '(') ++comment;
    if (c == ')' && comment > 0) --comment;
    if (comment > 0 || kMoveAndFeedLetters.find(c) == std::string_view::npos) continue;
    if (i + 1 < block.size() && StartsNumber(block[i + 1])) return true;
  }
  return false;
}

bool HasSpindleStartWord(std::string_view block) {
  int comment = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (c == '(') ++comment;
    if (c == ')' && comment > 0) --comment;
    if (comment > 0 || c != 'M') continue;
    std::size_t at = i + 1;
    if (at < block.size() && block[at] == '0') ++at;
    if (at >= block.size() || (block[at] != '3' && block[at] != '4')) continue;
    ++at;
    if (at == block.size() || !(IsDigit(block[at]) || block[at] == '.')) return true;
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

#include "shop/spindle_block.h"

namespace trelvane {

bool EndsInSpindleWord(std::string_view block, const SpindleWordShape& shape) {
  std::string_view word = SpindleWordPlace(block);
  if (word.size() < kSpindleWordEnd.size() || word.substr(word.size() - kSpindleWordEnd.size()) != kSpindleWordEnd) {
    return false;
  }
  word.remove_suffix(kSpindleWordEnd.size());
  if (shape.blanksBeforeS) {
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  }
  if (word.empty() || word.front() != kSpindleLetter) return false;
  const std::string_view speed = word.substr(1);
  if (speed.size() < shape.fewestSpeedCharacters || speed.size() > shape.mostSpeedCharacters) return false;
  for (char c : speed) {
    if (!((c >= '0' && c <= '9') || (shape.pointInSpeed && c == '.'))) return false;
  }
  return true;
}

}  // namespace trelvane

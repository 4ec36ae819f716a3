/*
 * Accepts a height written as an optional sign, at least one digit and exactly one point: "-12.5",
 * "50." and ".5" pass, while "50" and "+" fail.
 */
#include "shop/tool_length_source.h"

namespace trelvane {

bool IsHeightWithPoint(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit && point;
}

}  // namespace trelvane

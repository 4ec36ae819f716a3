#include "cli/printable.h"

namespace trelvane {
namespace {

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;  // the folder separator, never part of a name
#else
constexpr bool kBackslashSeparates = false;
#endif

}  // namespace

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\' && !kBackslashSeparates) {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace trelvane

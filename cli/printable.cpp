/*
 * Escapes text one character at a time as CharacterAt splits it, so a multi-byte character is
 * either kept or escaped whole.
 */
#include "cli/printable.h"

#include <cstddef>

#include "files/platform.h"
#include "shop/text_characters.h"

namespace trelvane {
namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  shown += "\\x";
  // High nibble, then low nibble: e.g. byte 0x1b gives "\x1b".
  shown += kHex[byte >> 4];
  shown += kHex[byte & 15];
}

constexpr bool kBackslashSeparates = trelvane::platform::kBackslashSeparates;

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const TextCharacter character = CharacterAt(text, at);
    // Tested before the control check, so a backslash is doubled wherever it does not separate
    // folders.
    if (text[at] == '\\' && !kBackslashSeparates) {
      shown += "\\\\";
    } else if (character.Control()) {
      for (std::size_t i = 0; i < character.length; ++i) AppendEscaped(shown, static_cast<unsigned char>(text[at + i]));
    } else {
      shown += text.substr(at, character.length);
    }
    at += character.length;
  }
  return shown;
}

}  // namespace trelvane

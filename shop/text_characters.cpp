/*
 * Decodes the character at a byte offset, taking only well-formed UTF-8 and otherwise falling back
 * to a single stray byte. It also finds the first control character in a text and names control
 * characters for messages. FirstControlCharacter steps forward by each decoded length. A valid
 * multibyte sequence is therefore judged by its code point, while a broken one is judged a byte at
 * a time.
 */
#include "shop/text_characters.h"

#include <cstdio>

namespace trelvane {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextCharacter CharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  TextCharacter one;
  one.code = lead;
  // This is the fallback: one byte, coded as itself and stray from 0x80 up. Every early return
  // below gives this value.
  one.stray = lead >= 0x80;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must lie in
  unsigned char high = 0xBF;
  std::uint32_t code = 0;
  if (lead < 0x80) {
    return one;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // The narrowed range for the second byte rejects E0 followed by 80 to 9F, and ED followed by
    // A0 to BF.
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return one;
  }
  // A sequence cut off by the end of the text falls back to its lead byte, such as a lone "\xc3"
  // at the last position.
  if (text.size() - at < length) return one;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return one;
  // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return one;
    code = (code << 6) | (byte & 0x3F);
  }
  return TextCharacter{length, code, false};
}

TextCharacter FirstControlCharacter(std::string_view text, std::size_t& at) {
  for (at = 0; at < text.size();) {
    const TextCharacter character = CharacterAt(text, at);
    if (character.Control()) return character;
    at += character.length;
  }
  // When no control character is found, `at` ends equal to text.size() and the result's length is
  // 0.
  return TextCharacter{0, 0, false};
}

std::string ControlCharacterName(const TextCharacter& character) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character.code));
  std::string name = code;
  const char* what = nullptr;
  switch (character.code) {
    case 0x00: what = "NUL"; break;
    case 0x09: what = "a tab"; break;
    case 0x0A: what = "a line feed"; break;
    case 0x0D: what = "a carriage return"; break;
    case 0x1B: what = "escape"; break;
    case 0x7F: what = "delete"; break;
    case 0x85: what = "next line, a line break to some controllers"; break;
    default: break;
  }
  // A stray byte always gets the parenthesis, with a known name or without one, so a lone 0x9B
  // reads "U+009B (the byte 0x9B on its own)".
  if (character.stray) {
    char byte[48];
    std::snprintf(byte, sizeof byte, "the byte 0x%02X on its own", static_cast<unsigned>(character.code));
    name += " (" + (what != nullptr ? std::string(what) + "; " : std::string()) + byte + ")";
  } else if (what != nullptr) {
    name += " (" + std::string(what) + ")";
  }
  return name;
}

}  // namespace trelvane

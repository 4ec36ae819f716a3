#include "cli/printable.h"

#include <cstddef>

#include "files/platform.h"

namespace trelvane {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of two to four bytes that begins at
// `at`, or 0 when none does (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range the second byte must lie in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

// U+0080 to U+009F: "\xc2\x80" to "\xc2\x9f".
bool IsC1InUtf8(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

void AppendEscaped(std::string& shown, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 15];
}

constexpr bool kBackslashSeparates = trelvane::platform::kBackslashSeparates;

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\' && !kBackslashSeparates) {
      shown += "\\\\";
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(shown, byte);
      ++at;
    } else if (byte < 0x80) {
      shown += text[at];
      ++at;
    } else if (const std::size_t length = Utf8SequenceLength(text, at); length != 0) {
      const std::string_view sequence = text.substr(at, length);
      if (IsC1InUtf8(sequence)) {
        for (char c : sequence) AppendEscaped(shown, static_cast<unsigned char>(c));
      } else {
        shown += sequence;
      }
      at += length;
    } else {
      // A byte outside any valid sequence: one of 0x80 to 0x9F is a C1
      // control character to a terminal reading 8-bit text.
      if (byte <= 0x9F) {
        AppendEscaped(shown, byte);
      } else {
        shown += text[at];
      }
      ++at;
    }
  }
  return shown;
}

}  // namespace trelvane

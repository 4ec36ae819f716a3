#pragma once

// How a name or a block reads as characters: as UTF-8 where its bytes form
// valid UTF-8 sequences, a byte at a time elsewhere (a name in an older
// 8-bit code page). Used wherever text that reaches a program or a terminal
// is told apart from the control characters that would break it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvane {

struct TextCharacter {
  std::size_t length = 1;  // its bytes: 2 to 4 for a UTF-8 sequence, else 1
  std::uint32_t code = 0;  // the code point; for a byte outside any valid sequence, the byte
  bool stray = false;      // a byte from 0x80 up that is not part of a valid UTF-8 sequence

  // C0 (below U+0020), DEL (U+007F) and C1 (U+0080 to U+009F): in UTF-8
  // ("\xc2\x85") or as a stray byte ("\x85"), which a controller or a
  // terminal reading 8-bit text takes for one. A continuation byte of a valid
  // sequence ("\xc3\xa9", é) is never one.
  bool Control() const { return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F); }
};

// The character that starts at byte `at` of `text` (at < text.size()).
// A sequence is valid when it is the shortest form of a code point up to
// U+10FFFF and no surrogate; anything else is read a byte at a time.
TextCharacter CharacterAt(std::string_view text, std::size_t at);

// The first control character of `text` (as TextCharacter::Control), with
// the byte it starts at in `at`; its length is 0 when there is none.
TextCharacter FirstControlCharacter(std::string_view text, std::size_t& at);

// How a message names a control character: "U+0009 (a tab)", "U+009B",
// "U+0085 (next line, a line break to some controllers; the byte 0x85 on its own)".
std::string ControlCharacterName(const TextCharacter& character);

}  // namespace trelvane

/*
 * Naming and refusal helpers for the programs a command handles. Stem and HasExtension work on
 * file names. Each refusal function returns a reason when a name, or a text to be written into a
 * program, must be refused, and nothing when it may be used. The last two build a batch's closing
 * message from its failures.
 */
#include "shop/entry.h"

#include "shop/text_characters.h"
#include "shop/text_ops.h"

namespace trelvane {

std::string_view Stem(std::string_view entryName) { return WithoutLast(entryName, 4); }

// The size test comes first so that substr never starts before the name: "A.TAP" against ".tap"
// compares ".TAP", and "AB" gives false.
bool HasExtension(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         EqualsIgnoringCase(name.substr(name.size() - extension.size()), extension);
}

std::optional<std::string> ProgramNameRefusal(std::string_view name) {
  if (HasExtension(name, kProgramExtension)) return std::nullopt;
  return "the name does not end in \"" + std::string(kProgramExtension) + "\"";
}

// FirstControlCharacter sets `at` to the character's byte offset, and a zero length means none was
// found. The message counts bytes from 1, so a character at offset 0 is reported at byte 1.
std::optional<std::string> ControlCharacterRefusal(std::string_view text, std::string_view what) {
  std::size_t at = 0;
  const TextCharacter control = FirstControlCharacter(text, at);
  if (control.length == 0) return std::nullopt;
  return std::string(what) + " holds the control character " + ControlCharacterName(control) + " at byte " +
         std::to_string(at + 1) + ", which would break the program's blocks";
}

// Control characters are checked first, so a text holding both kinds gets that reason. Only the
// first parenthesis found decides the message: in "A(B)" the "(" is reported, in "A)B(" the ")".
std::optional<std::string> CommentTextRefusal(std::string_view text, std::string_view what) {
  if (std::optional<std::string> refusal = ControlCharacterRefusal(text, what)) return refusal;
  const std::size_t at = text.find_first_of("()");
  if (at == std::string_view::npos) return std::nullopt;
  if (text[at] == ')') {
    return std::string(what) + " holds \")\", which would end the program's comment \"( ... )\" early: "
           "the controller would run the rest of the line as G-code";
  }
  return std::string(what) + " holds \"(\", which would open a comment inside the program's comment "
         "\"( ... )\": controllers reject or misread nested parentheses";
}

// With verb "convert", two failures and five programs, the message starts "Could not convert 2 of
// 5 programs:", followed by one "NAME: REASON" line per failure.
std::string BatchFailureMessage(std::string_view verb, const std::vector<EntryFailure>& failures,
                                std::size_t programs) {
  std::string message = "Could not " + std::string(verb) + " " + std::to_string(failures.size()) + " of " +
                        std::to_string(programs) + " programs:";
  AppendFailureLines(message, failures);
  return message;
}

void AppendFailureLines(std::string& message, const std::vector<EntryFailure>& failures) {
  for (const EntryFailure& failure : failures) {
    message += "\n" + failure.entryName + ": " + failure.reason;
  }
}

}  // namespace trelvane

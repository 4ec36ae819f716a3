#pragma once

// The programs a command works on, as the file lists name them, and the
// names the conversion gives what it writes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

// The extension of the programs a CAM post writes, and of converted ones.
inline constexpr std::string_view kProgramExtension = ".tap";
inline constexpr std::string_view kConvertedExtension = ".ncd";

// A file name as a file list shows it, with its selected flag.
struct Entry {
  std::string name;
  bool selected = false;
};

// A program that a command could not handle, and why.
struct EntryFailure {
  std::string entryName;
  std::string reason;
};

// The stem of an entry: its name without its last four characters, whatever
// they are ("PART.TAP" gives "PART"). It names the ".ncd" and the ".tmp".
std::string_view Stem(std::string_view entryName);

// True when `name` ends in `extension`, letter case aside ("PART.TAP").
bool HasExtension(std::string_view name, std::string_view extension);

// Why `name` cannot be converted, or nothing when it can: it must end in
// ".tap" (any case), as every program a file list offers does.
std::optional<std::string> ProgramNameRefusal(std::string_view name);

// Why `text`, which a conversion would write into a program, cannot be used,
// or nothing when it can: a control character would end the block or start
// another, and the controller would run whatever followed. Control
// characters are C0 (a byte below 0x20), DEL (0x7F) and C1, in UTF-8
// ("\xc2\x9b") or as a byte from 0x80 to 0x9F outside any valid UTF-8
// sequence (a bare "\x85" is a line break to some controllers); see
// TextCharacter. The reason names the character ("U+009B") and where it
// stands. `what` names the text ("the model name").
std::optional<std::string> ControlCharacterRefusal(std::string_view text, std::string_view what);

// Why `text`, which Kavrel writes between the parentheses of its
// program-number comment ("O0001( MODEL-PART.ncd )"), cannot be used, or
// nothing when it can: a control character (as ControlCharacterRefusal), a
// ")" that would end the comment early and leave the rest of the line to run
// as G-code, or a "(" that would nest a comment, which controllers reject or
// misread. The reason names the parenthesis. `what` names the text.
std::optional<std::string> CommentTextRefusal(std::string_view text, std::string_view what);

// The closing message of a batch that failed for some programs: "Could not
// VERB n of m programs:", then a line per failure naming the program and the
// reason.
std::string BatchFailureMessage(std::string_view verb, const std::vector<EntryFailure>& failures,
                                std::size_t programs);

// Appends a line per failure, "NAME: REASON", to `message`.
void AppendFailureLines(std::string& message, const std::vector<EntryFailure>& failures);

}  // namespace trelvane

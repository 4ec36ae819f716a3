#pragma once

// The two values of the Modify dialog: the new feed (F word) and the new
// spindle speed (S word) that the selected programs are rewritten with.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvane {

// What the Modify dialog holds when OK is pressed.
struct ModifySettings {
  // The Feedrate field exactly as typed, not trimmed; written character for
  // character when the feed is set ("800." stays "800.").
  std::string feedText;
  // The Spindle Speed field as a whole number; 0 leaves the speed alone.
  std::int16_t spindleSpeed = 0;
};

// True when the feed is to be rewritten: `feedText` reads as a number that is
// not zero. Empty text, "0", "0.0" and "000" leave the feed alone, and so does
// text that is not a number at all (ReadModifySettings never lets it through).
bool FeedIsSet(const ModifySettings& settings);

// True when the spindle speed is to be rewritten.
inline bool SpindleIsSet(const ModifySettings& settings) { return settings.spindleSpeed != 0; }

// A field of the Modify dialog whose text cannot be used. The message names
// the field, quotes the text and says what is expected, ready to show.
class SettingError : public std::invalid_argument {
 public:
  enum class Field { Feed, Spindle };
  SettingError(Field field, const std::string& message)
      : std::invalid_argument(message), field_(field) {}
  // Which field to put the cursor back into.
  Field field() const { return field_; }

 private:
  Field field_;
};

// Reads the two fields, the Feedrate first. An empty field (or one holding only
// blanks) leaves its value alone. A number is written the plain way: an
// optional sign, digits and at most one decimal point ("800", "800.", ".5",
// "-12.25"), with blanks allowed around it. The spindle speed is rounded to a
// whole number, an exact half to the even neighbour (1200.5 gives 1200,
// 1201.5 gives 1202), and must lie between -32768 and 32767 once rounded.
// Throws SettingError for any other text.
ModifySettings ReadModifySettings(std::string_view feedField, std::string_view spindleField);

}  // namespace trelvane

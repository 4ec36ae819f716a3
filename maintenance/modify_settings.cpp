#include "maintenance/modify_settings.h"

#include <cstddef>

namespace trelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number in plain decimal notation, split into its parts.
struct DecimalNumber {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
};

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads "[sign]digits[.digits]" with at least one digit; false otherwise.
bool ParseDecimal(std::string_view text, DecimalNumber& number) {
  text = WithoutBlanks(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  number.whole = text.substr(0, i);
  if (i < text.size() && text[i] == '.') {
    std::size_t start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    number.fraction = text.substr(start, i - start);
  }
  return i == text.size() && !(number.whole.empty() && number.fraction.empty());
}

bool AllZeros(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Rounds to a whole number, an exact half to the even neighbour, working on
// the digits themselves so that no binary fraction tips a near-half the wrong
// way. False when the magnitude cannot be a spindle speed.
bool RoundToWhole(const DecimalNumber& number, long& result) {
  std::string_view whole = number.whole;
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 6) return false;  // far beyond any 16-bit value
  long magnitude = 0;
  for (char c : whole) magnitude = magnitude * 10 + (c - '0');
  if (!number.fraction.empty()) {
    char first = number.fraction.front();
    bool beyondHalf = !AllZeros(number.fraction.substr(1));
    if (first > '5' || (first == '5' && (beyondHalf || magnitude % 2 == 1))) ++magnitude;
  }
  result = number.negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool FeedIsSet(const ModifySettings& settings) {
  DecimalNumber number;
  return ParseDecimal(settings.feedText, number) && !(AllZeros(number.whole) && AllZeros(number.fraction));
}

ModifySettings ReadModifySettings(std::string_view feedField, std::string_view spindleField) {
  ModifySettings settings;
  DecimalNumber number;
  if (!WithoutBlanks(feedField).empty() && !ParseDecimal(feedField, number)) {
    throw SettingError(SettingError::Field::Feed,
                       "Feedrate " + Quoted(feedField) +
                           " is not a number. Type a number such as 800 or 1200.5, or leave the "
                           "field empty to keep the feed.");
  }
  settings.feedText = std::string(feedField);

  if (!WithoutBlanks(spindleField).empty()) {
    number = DecimalNumber();
    if (!ParseDecimal(spindleField, number)) {
      throw SettingError(SettingError::Field::Spindle,
                         "Spindle Speed " + Quoted(spindleField) +
                             " is not a number. Type a whole number such as 1500, or leave the "
                             "field empty to keep the speed.");
    }
    long speed = 0;
    if (!RoundToWhole(number, speed) || speed < -32768 || speed > 32767) {
      throw SettingError(SettingError::Field::Spindle,
                         "Spindle Speed " + Quoted(spindleField) +
                             " is out of range. It must lie between -32768 and 32767.");
    }
    settings.spindleSpeed = static_cast<std::int16_t>(speed);
  }
  return settings;
}

}  // namespace trelvane

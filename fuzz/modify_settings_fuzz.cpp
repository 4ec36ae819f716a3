// The Modify dialog's two fields over arbitrary text. Whatever is typed,
// reading the fields either refuses it with a message naming the field, or
// gives settings that agree with the C library's reading of the same number:
// the feed is kept exactly as typed and counts as set when it is not zero;
// the spindle speed is the typed number rounded to the nearest whole number
// (an exact half to the even neighbour) within the 16-bit range.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "maintenance/modify_settings.h"

namespace {

using trelvane::fuzz::Input;

std::string_view Unblanked(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A plain decimal number: optional sign, digits, at most one point, a digit somewhere.
bool PlainDecimal(std::string_view text) {
  text = Unblanked(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// True when the digits after the point are a 5 and nothing but zeros behind it.
bool ExactHalf(std::string_view text) {
  text = Unblanked(text);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return false;
  std::string_view fraction = text.substr(point + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  return fraction == "5";
}

long double Value(std::string_view text) {
  std::string s(Unblanked(text));
  return std::strtold(s.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::string feed = in.Text(64);
  const std::string spindle = in.Rest();

  const bool feedOk = Unblanked(feed).empty() || PlainDecimal(feed);
  const bool spindleEmpty = Unblanked(spindle).empty();
  const bool spindleNumber = spindleEmpty || PlainDecimal(spindle);
  try {
    const trelvane::ModifySettings settings = trelvane::ReadModifySettings(feed, spindle);
    FUZZ_CHECK(feedOk, feed);
    FUZZ_CHECK(spindleNumber, spindle);
    FUZZ_CHECK(settings.feedText == feed, feed);
    FUZZ_CHECK(trelvane::FeedIsSet(settings) == (!Unblanked(feed).empty() && Value(feed) != 0), feed);
    if (spindleEmpty) {
      FUZZ_CHECK(settings.spindleSpeed == 0, spindle);
    } else {
      const long double typed = Value(spindle);
      const long double off = std::fabs(typed - static_cast<long double>(settings.spindleSpeed));
      if (ExactHalf(spindle)) {
        FUZZ_CHECK(off == 0.5L && settings.spindleSpeed % 2 == 0, spindle);
      } else {
        // The long double may have rounded a near-half text onto the half
        // itself; only a clear miss is a fault.
        FUZZ_CHECK(off <= 0.5L + 1e-9L * (1 + std::fabs(typed)), spindle);
      }
    }
  } catch (const trelvane::SettingError& error) {
    const std::string message = error.what();
    if (error.field() == trelvane::SettingError::Field::Feed) {
      FUZZ_CHECK(!feedOk, feed);
      FUZZ_CHECK(message.find("Feedrate") != std::string::npos, message);
    } else {
      FUZZ_CHECK(feedOk, feed);
      FUZZ_CHECK(message.find("Spindle Speed") != std::string::npos, message);
      if (spindleNumber) {
        // Refused as a number: it must round outside -32768..32767 (32767.5
        // goes to 32768; -32768.5 to -32768, which is still a speed).
        const long double typed = Value(spindle);
        FUZZ_CHECK(typed <= -32768.5L || typed >= 32767.5L, spindle);
      }
    }
  }
  return 0;
}

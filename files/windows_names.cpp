#include "files/windows_names.h"

#include <array>

namespace trelvane {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
  const std::string lower = FoldedName(base);
  for (std::string_view device : kDevices) {
    if (lower == device) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9 (COM0 and LPT0 are ordinary names).
  return lower.size() == 4 && (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
         lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Lower(c);
  return folded;
}

std::string WindowsNameRefusal(std::string_view name) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return "Windows refuses control characters in file names";
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return std::string("Windows refuses the character ") + c + " in file names";
    }
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return "Windows drops a dot or a space at the end of a file name";
  }
  // "CON", "con.ncd", "Con .ncd": the part before the first dot, blanks at
  // its end aside, is what Windows takes for a device.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (IsDeviceName(base)) {
    return "\"" + std::string(base) + "\" is the name of a device on Windows, not of a file";
  }
  return {};
}

}  // namespace trelvane

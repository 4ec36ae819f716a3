#include "engine/body_filter.h"

#include <array>
#include <climits>

#include "engine/file_error.h"

namespace trelvane {
namespace {

// Marks the first byte of every drop pattern, and "S".
constexpr std::array<bool, 256> MakeInterestingBytes() {
  std::array<bool, 256> table{};
  for (std::string_view pattern : kDropPatterns) table[static_cast<unsigned char>(pattern[0])] = true;
  table[static_cast<unsigned char>('S')] = true;
  return table;
}
constexpr std::array<bool, 256> kInteresting = MakeInterestingBytes();

}  // namespace

bool HasDropPattern(std::string_view line) {
  for (std::string_view pattern : kDropPatterns) {
    if (Contains(line, pattern)) return true;
  }
  return false;
}

bool IsPlainMotion(std::string_view line) {
  for (char c : line) {
    if (kInteresting[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string StatusText(std::string_view entryName) {
  return std::string(entryName) + " is processing........";
}

void FilterBody(ControllerFormat format, LineReader& body, LineWriter& output,
                std::string_view entryName, RunWindow& window, int& progressStep,
                const std::atomic<bool>* cancel) {
  const std::string status = StatusText(entryName);
  std::string_view line;
  for (;;) {
    // The end of the file is only known once a read comes back empty, so the
    // line is taken first; nothing the window shows can tell the difference.
    if (!body.Next(line)) break;
    window.DoEvents();
    if (cancel && cancel->load(std::memory_order_relaxed)) throw Cancelled();
    window.ShowStatusLabel();
    window.SetStatusText(status);
    FilterBodyLine(format, line, output);
    window.SetProgressValue(progressStep);
    if (progressStep < INT_MAX) ++progressStep;
  }
}

}  // namespace trelvane

#include "engine/body_filter.h"

#include <climits>

#include "engine/byte_scan.h"
#include "engine/file_error.h"

namespace trelvane {
namespace {

// The bytes that begin a drop pattern, and "S".
using PatternStarts = scan::ByteSet<':', 'G', '(', 'T', 'M', '%', 'S'>;

constexpr bool EveryPatternStartIsListed() {
  for (std::string_view pattern : kDropPatterns) {
    if (!PatternStarts::kTable[static_cast<unsigned char>(pattern[0])]) return false;
  }
  return true;
}
static_assert(EveryPatternStartIsListed(), "a drop pattern begins with a byte the scan does not look for");

constexpr std::string_view kToolLengthPattern = "G43 Z";

constexpr bool IsDropPattern(std::string_view text) {
  for (std::string_view pattern : kDropPatterns) {
    if (pattern == text) return true;
  }
  return false;
}
static_assert(IsDropPattern(kToolLengthPattern), "the tool-length block is one of the drop patterns");

}  // namespace

unsigned ScanBodyLine(std::string_view line) {
  if (!scan::ContainsAny<PatternStarts>(line)) return 0;  // the common motion block
  unsigned traits = 0;
  scan::ForEachMember<PatternStarts>(line, [&](std::size_t at) {
    const char c = line[at];
    if (c == 'S') {
      traits |= kHoldsS;
    } else {
      const std::string_view rest = line.substr(at);
      for (std::string_view pattern : kDropPatterns) {
        // The second byte first: at most places it already differs.
        if (pattern[0] != c || rest.size() < pattern.size()) continue;
        if (pattern.size() > 1 && rest[1] != pattern[1]) continue;
        if (rest.compare(0, pattern.size(), pattern) != 0) continue;
        traits |= kHoldsDropPattern;
        if (pattern == kToolLengthPattern) traits |= kHoldsToolLength;
      }
    }
    return traits != (kHoldsDropPattern | kHoldsToolLength | kHoldsS);
  });
  return traits;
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

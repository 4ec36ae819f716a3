#include "exact_rules/body_filter.h"

#include <array>
#include <climits>
#include <cstdint>

#include "files/byte_scan.h"

namespace trelvane {
namespace {

// The bytes that begin a drop pattern, and "S".
using PatternStarts = scan::ByteSet<':', 'G', '(', 'T', 'M', '%', 'S'>;

// The set and kBodyRuleStarts are the same bytes, and every pattern begins
// with one of them.
constexpr bool RuleStartsAgree() {
  for (char c : kBodyRuleStarts) {
    if (!PatternStarts::kTable[static_cast<unsigned char>(c)]) return false;
  }
  std::size_t inSet = 0;
  for (bool member : PatternStarts::kTable) inSet += member;
  if (inSet != kBodyRuleStarts.size()) return false;
  for (std::string_view pattern : kDropPatterns) {
    if (kBodyRuleStarts.find(pattern[0]) == std::string_view::npos) return false;
  }
  for (std::string_view text : kToolChanges) {
    if (kBodyRuleStarts.find(text[0]) == std::string_view::npos) return false;
  }
  for (std::string_view text : kSpindleStartTexts) {
    if (kBodyRuleStarts.find(text[0]) == std::string_view::npos) return false;
  }
  return kBodyRuleStarts.find(kToolLengthSource[0]) != std::string_view::npos &&
         kBodyRuleStarts.find('S') != std::string_view::npos;
}
static_assert(RuleStartsAgree(), "a drop pattern begins with a byte the scan does not look for");

constexpr std::string_view kToolLengthPattern = "G43 Z";

// For every byte that begins a text the scan looks for, the bytes that come
// second in one of those texts, and whether a text is that byte alone: most
// places holding a "G" ("G1 X..") are passed over on the byte after it.
struct PatternPairs {
  std::array<std::array<std::uint8_t, 32>, 256> second{};
  std::array<bool, 256> whole{};

  constexpr void Add(std::string_view text) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (text.size() == 1) {
      whole[first] = true;
    } else {
      const auto next = static_cast<unsigned char>(text[1]);
      second[first][next / 8] = static_cast<std::uint8_t>(second[first][next / 8] | (1u << (next % 8)));
    }
  }
};
constexpr PatternPairs MakePatternPairs() {
  PatternPairs pairs;
  for (std::string_view pattern : kDropPatterns) pairs.Add(pattern);
  pairs.Add(kToolLengthSource);
  for (std::string_view text : kToolChanges) pairs.Add(text);
  for (std::string_view text : kSpindleStartTexts) pairs.Add(text);
  return pairs;
}
constexpr PatternPairs kPatternPairs = MakePatternPairs();

bool MayBeginPattern(std::string_view line, std::size_t at) {
  const auto first = static_cast<unsigned char>(line[at]);
  if (kPatternPairs.whole[first]) return true;
  if (at + 1 >= line.size()) return false;
  const auto next = static_cast<unsigned char>(line[at + 1]);
  return (kPatternPairs.second[first][next / 8] >> (next % 8)) & 1u;
}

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
    } else if (MayBeginPattern(line, at)) {
      const std::string_view rest = line.substr(at);
      const auto startsWith = [&](std::string_view text) {
        return text[0] == c && rest.compare(0, text.size(), text) == 0;
      };
      for (std::string_view pattern : kDropPatterns) {
        if (!startsWith(pattern)) continue;
        traits |= kHoldsDropPattern;
        if (pattern == kToolLengthPattern) traits |= kHoldsToolLength;
      }
      if (startsWith(kToolLengthSource)) traits |= kHoldsToolLengthSource;
      for (std::string_view text : kToolChanges) {
        if (startsWith(text)) traits |= kHoldsToolChange;
      }
      for (std::string_view text : kSpindleStartTexts) {
        if (startsWith(text)) traits |= kHoldsSpindleStart;
      }
    }
    return traits != kAllBodyLineTraits;
  });
  return traits;
}

void FilterBody(ControllerFormat format, LineReader& body, LineWriter& output, const std::string& entryName,
                RunSteps& steps, int& progressStep, BodyWatcher* watcher) {
  // The reader tells which lines hold a byte that begins a drop pattern or
  // an S; all others, nearly every line of a program, are copied unlooked at.
  body.WatchBytes(kBodyRuleStarts);
  std::string_view line;
  std::uint64_t number = 0;
  for (;;) {
    // The end of the file is only known once a read comes back empty, so the
    // line is taken first; nothing the window shows can tell the difference.
    if (!body.Next(line)) break;
    steps.BeforeLine(entryName);
    ++number;
    const unsigned traits = body.LineHoldsWatchedByte() ? ScanBodyLine(line) : 0u;
    if (traits == 0) {
      output.WriteLine(line);  // nearly every line: copied as it stands, here rather than through a call
    } else {
      const std::uint64_t firstWritten = output.lines() + 1;
      FilterBodyLine(format, line, traits, output);
      if (watcher != nullptr) watcher->Block(number, line, traits, firstWritten);
    }
    steps.Progress(progressStep);
    if (progressStep < INT_MAX) ++progressStep;
  }
}

}  // namespace trelvane

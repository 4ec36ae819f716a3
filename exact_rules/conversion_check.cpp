#include "exact_rules/conversion_check.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "shop/block_words.h"
#include "exact_rules/body_filter.h"
#include "shop/spindle_block.h"
#include "shop/text_ops.h"
#include "shop/tool_length_source.h"

namespace trelvane {
namespace {

constexpr std::string_view kCommentStart = "( ";

// The workshop's spindle block ends in "S", four digits, a blank and "M3":
// exactly what the header's four characters and the body's cut of eight
// expect (kHeaderSpindleWord, shop/spindle_block.h).
bool EndsInHeaderSpindleWord(std::string_view block) { return EndsInSpindleWord(block, kHeaderSpindleWord); }

bool IsBlank(std::string_view text) { return RightTrimmed(text).empty(); }

}  // namespace

std::string WithoutDropPatterns(std::string_view block) {
  std::string rest(block);
  for (std::string_view pattern : kDropPatterns) {
    if (pattern == kCommentStart) continue;  // a comment's text is passed over as a whole
    for (std::size_t at = rest.find(pattern); at != std::string::npos; at = rest.find(pattern, at)) {
      std::size_t end = at + pattern.size();
      if (pattern == kRapidToHeight) {
        while (end < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[end])) || rest[end] == '.' ||
                                     rest[end] == '-' || rest[end] == '+')) {
          ++end;
        }
      }
      std::fill(rest.begin() + static_cast<std::ptrdiff_t>(at), rest.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    }
  }
  return rest;
}

ConversionCheck::ConversionCheck(ControllerFormat format, const HeaderMarkers& markers, ProgramFindings& findings)
    : format_(format),
      markers_(markers),
      findings_(findings),
      toolLengthRule_(RuleOfMarker(format, markers.toolLengthTemplate)),
      spindleRule_(RuleOfMarker(format, markers.spindleTemplate)) {}

void ConversionCheck::Add(FindingKind kind, std::uint64_t number, std::uint64_t outputLine, std::string_view block,
                          std::string_view written) {
  findings_.Add(MakeFinding(kind, number, outputLine, block, written));
}

void ConversionCheck::Block(std::uint64_t number, std::string_view block, unsigned traits,
                            std::uint64_t firstWritten) {
  CheckHeaderSources(number, block, traits);
  CheckToolLengthBlock(number, block, traits, firstWritten);
  CheckBodyLines(number, block, traits, firstWritten);
  if ((traits & kHoldsSpindleStart) && !firstSpindleStart_ && HasSpindleStartWord(block)) {
    firstSpindleStart_ = MakeFinding(FindingKind::kNoSpindleLine, number, 0, block, {});
  }
}

void ConversionCheck::CheckHeaderSources(std::uint64_t number, std::string_view block, unsigned traits) {
  if (traits & kHoldsToolLengthSource) {
    ++toolLengthSources_;
    // The header's height is the block from its ninth character, and a "0":
    // right only for "G0 G90 Z" followed by a number with a decimal point.
    if (!markers_.toolLengthStarts.empty() && !GivesPlainHeight(block)) {
      Add(FindingKind::kToolLengthValue, number, markers_.toolLengthStarts.front() + toolLengthSources_ - 1, block,
          toolLengthRule_.LineFor(block));
    }
  }
  if (traits & kHoldsS) {
    ++spindleSources_;
    if (!markers_.spindleStarts.empty() && !EndsInHeaderSpindleWord(block)) {
      Add(FindingKind::kSpindleLine, number, markers_.spindleStarts.front() + spindleSources_ - 1, block,
          spindleRule_.LineFor(block));
    }
  }
}

void ConversionCheck::CheckToolLengthBlock(std::uint64_t number, std::string_view block, unsigned traits,
                                           std::uint64_t firstWritten) {
  if ((traits & kHoldsToolChange) && firstToolLength_) toolChangedSinceToolLength_ = true;
  if (!(traits & kHoldsToolLength)) return;
  std::string rapid = "G0" + std::string(ToolLengthRewriteTail(block));
  if (!firstToolLength_) {
    // The first tool's height stands in the header; its own block may go.
    firstToolLength_ = MakeFinding(FindingKind::kNoToolLengthLine, number, firstWritten, block, rapid);
  } else if (toolChangedSinceToolLength_) {
    Add(FindingKind::kLaterToolLength, number, firstWritten, block, rapid);
  }
  toolChangedSinceToolLength_ = false;
}

void ConversionCheck::CheckBodyLines(std::uint64_t number, std::string_view block, unsigned traits,
                                     std::uint64_t firstWritten) {
  const bool dropped = traits & kHoldsDropPattern;
  // The rewritten tool-length block is the first line written, when there is one.
  const std::uint64_t spindleLine = firstWritten + ((traits & kHoldsToolLength) ? 1 : 0);
  if (dropped && !(traits & kHoldsToolLength) && HasMoveOrFeedWord(WithoutDropPatterns(block))) {
    Add(FindingKind::kDroppedMove, number, 0, block, "");
  }
  if (!(traits & kHoldsS) || RulesOf(format_).spindle == SpindleRule::kNone) return;
  const std::string_view kept = CutsSpindleWord(format_) ? WithoutLast(block, kSpindleWordLength) : block;
  if (!dropped && HasMoveOrFeedWord(block)) {
    Add(FindingKind::kWrittenTwice, number, spindleLine, block, kept);
  } else if (CutsSpindleWord(format_) && !EndsInHeaderSpindleWord(block) && !IsBlank(kept)) {
    Add(FindingKind::kSpindleCut, number, spindleLine, block, kept);
  }
}

void ConversionCheck::Finish() {
  if (!markers_.toolLengthStarts.empty() && toolLengthSources_ == 0) {
    findings_.Add(firstToolLength_ ? *firstToolLength_ : Finding{FindingKind::kNoToolLengthLine, 0, 0, {}, {}});
  }
  // The spindle line takes its speed from the blocks that hold an "S": with
  // none, the header has no spindle line, while the program starts the spindle.
  if (!markers_.spindleStarts.empty() && spindleSources_ == 0 && firstSpindleStart_) {
    findings_.Add(*firstSpindleStart_);
  }
  std::stable_sort(findings_.kept.begin(), findings_.kept.end(),
                   [](const Finding& a, const Finding& b) { return a.inputLine < b.inputLine; });
}

}  // namespace trelvane

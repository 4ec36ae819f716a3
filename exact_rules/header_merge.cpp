/*
 * Builds a converted program's header: each marker line of the template becomes one line per
 * program block holding its condition text, made of a prefix, a piece cut from that block and a
 * suffix. RuleOfMarker derives that rule per format, MarkerConditions tells the pre-pass which
 * texts to collect, and WriteHeader walks the template, copying plain lines, filling the program
 * number line and recording where each marker's lines begin.
 */
#include "exact_rules/header_merge.h"

#include <initializer_list>

#include "shop/entry.h"
#include "shop/held_template.h"
#include "shop/template_rules.h"
#include "shop/spindle_block.h"
#include "shop/text_ops.h"
#include "shop/tool_length_source.h"

namespace trelvane {

std::string_view SpindleDigits(std::string_view line) {
  // 0-based, the range is [size - 7, size - 3): the speed of "S1000 M3".
  constexpr std::size_t last = kSpindleWordEnd.size();
  constexpr std::size_t first = last + kHeaderSpindleWord.mostSpeedCharacters;
  // For "G97 S1000 M3" (12 characters) end is 9 and begin is 5, giving "1000"; shorter lines clamp
  // to 0, so a 5-character line gives its first 2 characters.
  std::size_t end = line.size() >= last ? line.size() - last : 0;
  std::size_t begin = line.size() >= first ? line.size() - first : 0;
  return line.substr(begin, end - begin);
}

std::string_view MarkerRule::Piece(std::string_view inputLine) const {
  return kind == MarkerKind::Spindle ? SpindleDigits(inputLine) : HeightTakenFrom(inputLine);
}

std::string MarkerRule::LineFor(std::string_view inputLine) const {
  std::string line(prefix);
  line.append(Piece(inputLine)).append(suffix);
  return line;
}

MarkerRule RuleOfMarker(ControllerFormat format, std::string_view t) {
  switch (ClassifyHeaderLine(format, t)) {
    case MarkerKind::ToolLength: {
      const FormatRules& rules = RulesOf(format);
      std::string_view prefix = t;
      // A format either cuts the marker line in one of these two ways or keeps it whole.
      if (rules.toolLengthCut == ToolLengthCut::kRightTrimmed) prefix = RightTrimmed(t);
      if (rules.toolLengthCut == ToolLengthCut::kWithoutLastFour) prefix = WithoutLast(t, 4);
      return {kToolLengthSource, prefix, rules.toolLengthSuffix, MarkerKind::ToolLength};
    }
    case MarkerKind::Spindle:
      return {"S", RightTrimmed(t), "", MarkerKind::Spindle};
    default:
      return {};
  }
}

std::vector<std::string_view> MarkerConditions(ControllerFormat format, std::string_view headerTemplate) {
  std::string_view toolLength;
  std::string_view spindle;
  ForEachHeaderLine(format, headerTemplate, [&](std::uint64_t, std::string_view t, MarkerKind) {
    const MarkerRule rule = RuleOfMarker(format, t);  // its condition is a constant text
    if (rule.kind == MarkerKind::ToolLength) toolLength = rule.condition;
    if (rule.kind == MarkerKind::Spindle) spindle = rule.condition;
  });
  std::vector<std::string_view> conditions;
  for (std::string_view condition : {toolLength, spindle}) {
    if (!condition.empty()) conditions.push_back(condition);
  }
  return conditions;
}

HeaderMarkers WriteHeader(ControllerFormat format, std::string_view headerTemplate, const MarkerLineSource& input,
                          std::string_view entryName, std::string_view modelName, LineWriter& output,
                          const CancelToken& cancel) {
  HeaderMarkers markers;
  ForEachHeaderLine(format, headerTemplate, [&](std::uint64_t, std::string_view t, MarkerKind kind) {
    cancel.ThrowIfRequested();
    if (kind == MarkerKind::None) {
      output.WriteLine(t);
    } else if (kind == MarkerKind::ProgramNumber) {
      output.WriteLine(ProgramNumberLine(t, entryName, modelName));
    } else {
      const MarkerRule rule = RuleOfMarker(format, t);
      const bool spindle = kind == MarkerKind::Spindle;
      std::vector<std::uint64_t>& starts = spindle ? markers.spindleStarts : markers.toolLengthStarts;
      // Only the first marker line of each kind is kept, for the checks to rebuild its lines.
      if (starts.empty()) (spindle ? markers.spindleTemplate : markers.toolLengthTemplate) = std::string(t);
      // The start is recorded even when no program line holds the condition, so it marks where
      // that marker's lines would begin.
      starts.push_back(output.lines() + 1);
      input.ForEachLineHolding(
          rule.condition, [&](std::string_view l) { output.WriteLine(rule.prefix, rule.Piece(l), rule.suffix); },
          cancel);
    }
  });
  return markers;
}

}  // namespace trelvane

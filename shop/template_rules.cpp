/*
 * Classifies header template lines for both rule sets, and builds the template paths and the
 * program-number line. ReadHeaderTemplate takes the lines ForEachHeaderLine yields and parses each
 * as a G-code block. It then picks the line's kind with GcodeKindOf and records with WhatLineLacks
 * what the line is missing. Every view it stores points into the template bytes passed in, so
 * those bytes must outlive the result.
 */
#include "shop/template_rules.h"

#include <string>
#include <utility>

#include "shop/entry.h"
#include "shop/spindle_block.h"
#include "shop/text_ops.h"

namespace trelvane {

MarkerKind ClassifyHeaderLine(ControllerFormat format, std::string_view line) {
  // The first marker whose text the line contains decides the kind; a marker of kind None is
  // skipped.
  for (Marker marker : {FirstMarker(format), SecondMarker(format)}) {
    if (marker.kind != MarkerKind::None && Contains(line, marker.text)) return marker.kind;
  }
  return MarkerKind::None;
}

std::string_view HeaderLine::RoleName() const {
  // Any kind other than tool-length or spindle gives an empty name.
  return kind == HeaderLineKind::kToolLength ? "tool-length" : kind == HeaderLineKind::kSpindle ? "spindle" : "";
}

HeaderLineKind GcodeKindOf(MarkerKind marker, const GcodeBlock& block) {
  switch (marker) {
    case MarkerKind::ProgramNumber: return HeaderLineKind::kProgramNumber;
    case MarkerKind::ToolLength: return HeaderLineKind::kToolLength;
    case MarkerKind::Spindle: return HeaderLineKind::kSpindle;
    case MarkerKind::None: break;
  }
  // Only unmarked lines get here: a T word together with M6 makes the tool-call line, and this is
  // tested before the spindle case.
  if (block.Find('T') != nullptr && block.Has('M', 6)) return HeaderLineKind::kToolCall;
  // A fixed spindle line: a speed of its own and a start, every word readable.
  const GcodeWord* s = block.Find('S');
  // The S word must carry a number, so a bare "S", or any unreadable word, leaves the line plain.
  if (block.Readable() && FirstSpindleStart(block) != nullptr && s != nullptr && !s->number.empty()) {
    return HeaderLineKind::kSpindle;
  }
  return HeaderLineKind::kPlain;
}

std::string_view WhatLineLacks(HeaderLineKind kind, const GcodeBlock& block) {
  // The checks run in order, so a spindle line with neither an S word nor a start reports "S word"
  // first.
  if (kind == HeaderLineKind::kToolLength && block.Find('Z') == nullptr) return "Z word";
  if (kind == HeaderLineKind::kSpindle && block.Find('S') == nullptr) return "S word";
  if (kind == HeaderLineKind::kSpindle && FirstSpindleStart(block) == nullptr) return "M03 or M04 word";
  return {};
}

std::vector<HeaderLine> ReadHeaderTemplate(ControllerFormat format, std::string_view headerTemplate) {
  std::vector<HeaderLine> lines;
  ForEachHeaderLine(format, headerTemplate, [&](std::uint64_t number, std::string_view t, MarkerKind marker) {
    HeaderLine line;
    line.text = t;
    line.number = number;
    line.marker = marker;
    ReadGcodeBlock(t, line.block);
    line.kind = GcodeKindOf(marker, line.block);
    line.lacks = WhatLineLacks(line.kind, line.block);
    lines.push_back(std::move(line));
  });
  return lines;
}

std::filesystem::path HeaderTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format) {
  return appFolder / std::string(HeaderTemplateName(format));
}

std::filesystem::path FooterTemplatePath(const std::filesystem::path& appFolder, ControllerFormat format) {
  return appFolder / std::string(FooterTemplateName(format));
}

std::string ProgramNumberLine(std::string_view t, std::string_view entryName, std::string_view modelName) {
  std::string line(t);
  // With t "O0001", model "A1" and an entry whose Stem is "PART", the line is "O0001( A1-PART.ncd
  // )"; an empty model drops the "A1-".
  line += "( ";
  if (!modelName.empty()) line.append(modelName).append("-");
  line.append(Stem(entryName)).append(".ncd").append(" )");
  return line;
}

}  // namespace trelvane

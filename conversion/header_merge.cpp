/*
 * Writes a converted program's header from the format's header template, expanding each
 * tool-length or spindle marker line from the input program. For a marker line, RuleOfMarker gives
 * a condition, a prefix and a suffix, and InputPass reads the whole input from its start, writing
 * prefix, Piece and suffix for every input line holding the condition. The returned HeaderMarkers
 * records where each marker's lines begin and the first marker line of each kind.
 */
#include "conversion/header_merge.h"

#include "conversion/entry.h"
#include "files/line_reader.h"
#include "conversion/template_rules.h"
#include "conversion/text_ops.h"

namespace trelvane {
namespace {

// One pass over the input: one line written for each input line that holds
// `condition`, built by `build(line)` into the output. The lines between are
// skipped over unsplit; a program holds only a handful of them.
template <typename Build>
void InputPass(const OpenFile& inputFile, std::string_view condition, const CancelToken& cancel, Build build) {
  // A new reader on each call starts at the input's first byte, so every marker line sees all
  // matching input lines in program order.
  LineReader input(inputFile);
  std::string_view line;
  cancel.ThrowIfRequested();
  while (input.NextContaining(condition, line)) {
    cancel.ThrowIfRequested();
    build(line);
  }
}

}  // namespace

// Example: "G97 S1000 M3" has 12 bytes, so begin is 5, end is 9 and the result is "1000". A 5-byte
// line gives bytes 0 to 2, and a line under 3 bytes gives an empty view.
std::string_view SpindleDigits(std::string_view line) {
  // 0-based, the range is [size - 7, size - 3): positions size-6 to size-3.
  std::size_t end = line.size() >= 3 ? line.size() - 3 : 0;
  std::size_t begin = line.size() >= 7 ? line.size() - 7 : 0;
  return line.substr(begin, end - begin);
}

std::string_view MarkerRule::Piece(std::string_view inputLine) const {
  return kind == MarkerKind::Spindle ? SpindleDigits(inputLine) : TailFrom(inputLine, 9);
}

std::string MarkerRule::LineFor(std::string_view inputLine) const {
  std::string line(prefix);
  line.append(Piece(inputLine)).append(suffix);
  return line;
}

// The prefix is a view cut from t, so the rule holds only while t's bytes stay in place. Fanuc and
// Mitsubishi drop the last four bytes of the marker line and end with "0 H01". A line of any other
// kind gets an empty rule of kind None.
MarkerRule RuleOfMarker(ControllerFormat format, std::string_view t) {
  switch (ClassifyHeaderLine(format, t)) {
    case MarkerKind::ToolLength:
      switch (format) {
        case ControllerFormat::Fanuc:
        case ControllerFormat::Mitsubishi:
          return {"G0 G90", WithoutLast(t, 4), "0 H01", MarkerKind::ToolLength};
        case ControllerFormat::Kavrel:
          return {"G0 G90", RightTrimmed(t), "0", MarkerKind::ToolLength};
        default:
          return {"G0 G90", t, "0", MarkerKind::ToolLength};
      }
    case MarkerKind::Spindle:
      return {"S", RightTrimmed(t), "", MarkerKind::Spindle};
    default:
      return {};
  }
}

HeaderMarkers WriteHeader(ControllerFormat format, const std::filesystem::path& headerTemplatePath,
                          const std::filesystem::path& inputPath, std::string_view entryName,
                          std::string_view modelName, LineWriter& output, const CancelToken& cancel) {
  if (!UsesTemplates(format)) return {};
  const OpenFile headerTemplate(headerTemplatePath);
  const OpenFile input(inputPath);
  return WriteHeader(format, headerTemplate, input, entryName, modelName, output, cancel);
}

HeaderMarkers WriteHeader(ControllerFormat format, const OpenFile& headerTemplate, const OpenFile& input,
                          std::string_view entryName, std::string_view modelName, LineWriter& output,
                          const CancelToken& cancel) {
  HeaderMarkers markers;
  if (!UsesTemplates(format)) return markers;
  LineReader header(headerTemplate);
  std::string_view t;
  while (header.Next(t)) {
    cancel.ThrowIfRequested();
    if (IsAnnotationLine(t)) continue;
    const MarkerKind kind = ClassifyHeaderLine(format, t);
    if (kind == MarkerKind::None) {
      output.WriteLine(t);
    } else if (kind == MarkerKind::ProgramNumber) {
      if (modelName.empty()) {
        // Example: entryName "PART1.tap" with no model gives the template line followed by "(
        // PART1.ncd )"; with modelName "M5" it gives "( M5-PART1.ncd )".
        output.WriteLine(t, "( ", Stem(entryName), ".ncd", " )");
      } else {
        output.WriteLine(t, "( ", modelName, "-", Stem(entryName), ".ncd", " )");
      }
    } else {
      // The template line is held in the header reader's buffer, which the
      // input pass does not touch: a second reader has its own.
      const MarkerRule rule = RuleOfMarker(format, t);
      const bool spindle = kind == MarkerKind::Spindle;
      std::vector<std::uint64_t>& starts = spindle ? markers.spindleStarts : markers.toolLengthStarts;
      if (starts.empty()) (spindle ? markers.spindleTemplate : markers.toolLengthTemplate) = std::string(t);
      // This is recorded before the pass, as the number the first built line would get (13 after
      // 12 lines written), even when no input line matches.
      starts.push_back(output.lines() + 1);
      InputPass(input, rule.condition, cancel, [&](std::string_view l) {
        output.WriteLine(rule.prefix, rule.Piece(l), rule.suffix);
      });
    }
  }
  return markers;
}

}  // namespace trelvane

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/cancel.h"
#include "shop/controller_format.h"
#include "files/line_writer.h"
#include "shop/held_template.h"
#include "exact_rules/marker_line_source.h"
#include "shop/template_rules.h"

namespace trelvane {

// How a header template's tool-length or spindle marker line becomes lines:
// one line per input block that holds `condition`, made of `prefix`, a piece
// of that block and `suffix`.
struct MarkerRule {
  std::string_view condition;  // "G0 G90" or "S"
  std::string_view prefix;     // the marker line, whole, cut or trimmed
  std::string_view suffix;     // "0", "0 H01" or nothing
  MarkerKind kind = MarkerKind::None;

  // The piece of `inputLine` the rule puts between prefix and suffix.
  std::string_view Piece(std::string_view inputLine) const;
  // The whole line written for `inputLine`.
  std::string LineFor(std::string_view inputLine) const;
};

// The rule of a tool-length or spindle marker line `t` of `format`'s header
// template; kind None for any other line.
MarkerRule RuleOfMarker(ControllerFormat format, std::string_view t);

// Where the lines of a header's tool-length and spindle markers went: the
// output line number each marker line's first line would have, in template
// order, and the first marker line of each kind, for the checks.
struct HeaderMarkers {
  std::vector<std::uint64_t> toolLengthStarts;
  std::vector<std::uint64_t> spindleStarts;
  std::string toolLengthTemplate;  // the first tool-length marker line
  std::string spindleTemplate;     // the first spindle marker line
};

// The header template's lines are read by ForEachHeaderLine
// (shop/template_rules.h), the one classification both rule sets use.

// The texts whose input lines `format`'s header template, given as its bytes,
// builds lines from: "G0 G90" when it has a tool-length marker line, "S" when
// it has a spindle marker line; each once, in that order. What the pre-pass
// must collect.
std::vector<std::string_view> MarkerConditions(ControllerFormat format, std::string_view headerTemplate);

// Writes a converted program's header: the format's header template, given
// as its bytes, line by line, annotation lines left out and marker lines
// replaced by lines built from the input lines the pre-pass found (which
// reads the input again only for a condition whose lines were too many to
// keep). UserDefine writes nothing. Throws FileError, or Cancelled when
// `cancel` is raised.
HeaderMarkers WriteHeader(ControllerFormat format, std::string_view headerTemplate, const MarkerLineSource& input,
                          std::string_view entryName, std::string_view modelName, LineWriter& output,
                          const CancelToken& cancel = CancelToken::Never());

// The four characters of a spindle block just before its last three
// ("1000" of "G97 S1000 M3"); on a shorter block, those of that range that exist.
std::string_view SpindleDigits(std::string_view inputLine);

}  // namespace trelvane

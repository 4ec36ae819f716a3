#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/cancel.h"
#include "conversion/controller_format.h"
#include "files/line_writer.h"
#include "files/open_file.h"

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

// Writes a converted program's header: the format's header template line by
// line, annotation lines left out and marker lines replaced by lines built from
// the input program (one full pass over the input per tool-length or spindle
// marker line). UserDefine reads and writes nothing. Throws FileError, or
// Cancelled when `cancel` is raised.
// The template and the input are read through files already open, so every
// pass reads the same file.
HeaderMarkers WriteHeader(ControllerFormat format, const OpenFile& headerTemplate, const OpenFile& input,
                          std::string_view entryName, std::string_view modelName, LineWriter& output,
                          const CancelToken& cancel = CancelToken::Never());

// The same, opening the template and the input by their paths (for
// UserDefine, opening nothing).
HeaderMarkers WriteHeader(ControllerFormat format, const std::filesystem::path& headerTemplatePath,
                          const std::filesystem::path& inputPath, std::string_view entryName,
                          std::string_view modelName, LineWriter& output,
                          const CancelToken& cancel = CancelToken::Never());

// The four characters of a spindle block just before its last three
// ("1000" of "G97 S1000 M3"); on a shorter block, those of that range that exist.
std::string_view SpindleDigits(std::string_view inputLine);

}  // namespace trelvane

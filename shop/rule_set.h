#pragma once

#include <optional>
#include <string_view>

namespace trelvane {

// How a conversion reads the program it puts a header and footer on.
enum class RuleSet {
  // The workshop's text rules: fixed texts and positions, exact for its own
  // CAM post ("G0 G90 Z50.", "S1000 M3", "G43 Z50. H1"). The default.
  kExact,
  // Each block read as G-code words: the header is filled from what the
  // program says of its first tool, and the body is the program's blocks as
  // written, without its own start and end blocks. For programs of any post.
  kGcode,
};

// Where the G-code rules take a program's tool-length offset from.
enum class LengthOffset {
  // Only from its own G43 block: a program that writes none is refused
  // where the header turns a length offset on. The default.
  kAsWritten,
  // The user's statement that the shop's length registers follow the tool
  // numbers: a program that writes no G43 comes down under H = its first
  // tool's number at its first rapid move in Z, and a G43 without an H
  // word takes that H as well.
  kToolNumber,
};

// Parses a length-offset source as a user types it: "as-written" or "tool-number".
std::optional<LengthOffset> ParseLengthOffset(std::string_view name);

// Parses a rule set as a user types it: "exact" or "gcode", in any case.
std::optional<RuleSet> ParseRuleSet(std::string_view name);

// The name ParseRuleSet accepts ("exact", "gcode").
std::string_view CommandLineName(RuleSet rules);

}  // namespace trelvane

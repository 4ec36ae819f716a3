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

// Parses a rule set as a user types it: "exact" or "gcode", in any case.
std::optional<RuleSet> ParseRuleSet(std::string_view name);

// The name ParseRuleSet accepts ("exact", "gcode").
std::string_view CommandLineName(RuleSet rules);

}  // namespace trelvane

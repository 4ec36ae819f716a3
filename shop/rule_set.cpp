/*
 * Turns the rule-set and length-offset names a user types into their enums, ignoring ASCII case,
 * and gives each rule set its name back.
 */
#include "shop/rule_set.h"

#include "shop/text_ops.h"

namespace trelvane {

std::optional<RuleSet> ParseRuleSet(std::string_view name) {
  // Each candidate is compared with CommandLineName, so the names accepted are the names printed.
  for (RuleSet rules : {RuleSet::kExact, RuleSet::kGcode}) {
    if (EqualsIgnoringCase(name, CommandLineName(rules))) return rules;
  }
  return std::nullopt;
}

std::optional<LengthOffset> ParseLengthOffset(std::string_view name) {
  if (EqualsIgnoringCase(name, "as-written")) return LengthOffset::kAsWritten;
  if (EqualsIgnoringCase(name, "tool-number")) return LengthOffset::kToolNumber;
  return std::nullopt;
}

// Any value but kGcode prints as "exact".
std::string_view CommandLineName(RuleSet rules) { return rules == RuleSet::kGcode ? "gcode" : "exact"; }

}  // namespace trelvane

/*
 * Sorts G codes into the six tracked modal groups, keeps the last code set in each, works out
 * which groups a block's words depend on, and words a group's value for messages. GroupOf is the
 * one classifier: Apply stores what it returns, and GroupsReliedOn uses it to see which groups a
 * block sets itself, so both agree on what sets a mode. Units are stored normalised, so G70 and
 * G20 hold the same value.
 */
#include "gcode/gcode_block.h"

#include <cmath>
#include <cstdio>

namespace trelvane {

// --- Modal state ---------------------------------------------------------------

const char* ModalGroupName(ModalGroup group) {
  switch (group) {
    case ModalGroup::kMotion: return "motion";
    case ModalGroup::kDistance: return "distance mode";
    case ModalGroup::kUnits: return "units";
    case ModalGroup::kPlane: return "plane";
    case ModalGroup::kWorkOffset: return "work offset";
    case ModalGroup::kFeedMode: return "feed mode";
  }
  // Reached only for a value outside the enumerators.
  return "mode";
}

std::optional<ModalGroup> GroupOf(double g, bool siemensUnits) {
  const auto is = [g](double code) { return Same(g, code); };
  if (is(0) || is(1) || is(2) || is(3) || IsCuttingMotion(g)) return ModalGroup::kMotion;
  if (is(90) || is(91)) return ModalGroup::kDistance;
  if (is(20) || is(21)) return ModalGroup::kUnits;
  // Without siemensUnits, G70 and G71 fall through to no group.
  if (siemensUnits && (is(70) || is(71))) return ModalGroup::kUnits;
  if (is(17) || is(18) || is(19)) return ModalGroup::kPlane;
  if (is(54) || is(55) || is(56) || is(57) || is(58) || is(59)) return ModalGroup::kWorkOffset;
  if (is(93) || is(94) || is(95)) return ModalGroup::kFeedMode;
  return std::nullopt;
}

double NormalisedUnits(double g) {
  if (Same(g, 70)) return 20;
  if (Same(g, 71)) return 21;
  return g;
}

void ModalState::Apply(const GcodeBlock& block, bool siemensUnits) {
  for (const GcodeWord& word : block.words) {
    if (word.letter != 'G' || word.number.empty()) continue;
    std::optional<double>& motion = value[static_cast<std::size_t>(ModalGroup::kMotion)];
    // G80 belongs to no group, so it is handled before GroupOf. It clears only a cycle: G0 is not
    // cutting motion and G1 to G3 are excluded, so those survive a G80.
    if (Same(word.value, 80)) {
      // Ends a cycle; what moves next is the program's to say again.
      if (motion && IsCuttingMotion(*motion) && !Same(*motion, 1) && !Same(*motion, 2) && !Same(*motion, 3)) {
        motion.reset();
      }
      continue;
    }
    if (const std::optional<ModalGroup> group = GroupOf(word.value, siemensUnits)) {
      // Words apply in block order, so of two codes of one group in a block the later wins.
      value[static_cast<std::size_t>(*group)] = *group == ModalGroup::kUnits ? NormalisedUnits(word.value) : word.value;
    }
  }
}

bool IsCuttingMotion(double motion) {
  // The range with the integer test admits G81 to G89 but not, say, G81.1.
  return Same(motion, 1) || Same(motion, 2) || Same(motion, 3) || Same(motion, 73) || Same(motion, 74) ||
         Same(motion, 76) || (motion > 80.5 && motion < 89.5 && Same(motion, std::round(motion)));
}

std::array<bool, kModalGroups> GroupsReliedOn(const GcodeBlock& block, std::optional<double> motion,
                                              bool siemensUnits) {
  std::array<bool, kModalGroups> relied{};
  const auto rely = [&relied](ModalGroup group) { relied[static_cast<std::size_t>(group)] = true; };
  // Collected before any reliance is recorded, so the final loop can drop groups the block sets
  // itself.
  std::array<bool, kModalGroups> sets{};
  for (const GcodeWord& word : block.words) {
    if (word.letter != 'G' || word.number.empty()) continue;
    if (const std::optional<ModalGroup> group = GroupOf(word.value, siemensUnits)) {
      sets[static_cast<std::size_t>(*group)] = true;
    }
  }
  const bool setsMotion = sets[static_cast<std::size_t>(ModalGroup::kMotion)];
  // G28, G30 and G53 move by machine or reference positions of their own.
  const bool ownPositions = block.Has('G', 28) || block.Has('G', 30) || block.Has('G', 53);
  if (block.HasAnyOf(kAxisLetters) && !ownPositions) {
    rely(ModalGroup::kDistance);
    rely(ModalGroup::kUnits);
    rely(ModalGroup::kWorkOffset);
    // For example "X10" alone relies on distance, units, work offset and motion.
    if (!setsMotion) rely(ModalGroup::kMotion);
    // `motion` is the motion the block runs with, so a G0 or G1 move needs no plane.
    if (motion && !Same(*motion, 0) && !Same(*motion, 1)) rely(ModalGroup::kPlane);
  }
  // Arc words need the plane even in a block without axis words.
  if (block.HasAnyOf("IJKR") && !ownPositions) rely(ModalGroup::kPlane);
  if (block.Find('F') != nullptr) {
    rely(ModalGroup::kUnits);
    rely(ModalGroup::kFeedMode);
  }
  // A mode the block sets itself is the one it runs under.
  for (std::size_t g = 0; g < kModalGroups; ++g) relied[g] = relied[g] && !sets[g];
  return relied;
}

std::string ModeText(ModalGroup group, std::optional<double> value) {
  if (!value) return "no " + std::string(ModalGroupName(group)) + " set";
  char code[16];
  // Whole codes print bare ("G54"), others with one decimal ("G54.1").
  if (Same(*value, std::round(*value))) {
    std::snprintf(code, sizeof code, "G%d", static_cast<int>(std::round(*value)));
  } else {
    std::snprintf(code, sizeof code, "G%.1f", *value);
  }
  const auto named = [&code](const char* name) { return std::string(code) + " (" + name + ")"; };
  switch (group) {
    // Any value but G90 is called incremental, and any units value but G20 millimetre.
    case ModalGroup::kDistance: return named(Same(*value, 90) ? "absolute" : "incremental");
    case ModalGroup::kUnits: return named(Same(*value, 20) ? "inch" : "millimetre");
    case ModalGroup::kMotion:
      return named(Same(*value, 0) ? "rapid" : Same(*value, 1) ? "feed" : Same(*value, 2) || Same(*value, 3) ? "arc" : "cycle");
    default: return std::string(code);
  }
}

}  // namespace trelvane

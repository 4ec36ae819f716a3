#pragma once

// A part program's blocks as the G-code rules, the controller model and its
// proof read them: the words of each block (the one reader, in
// shop/word_reader.h) and the modes they set and run under.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shop/word_reader.h"

namespace trelvane {

// --- Modal state ---------------------------------------------------------------
//
// The modes a block runs under that the G-code rules keep track of at the
// start of a program: where its blocks would run under other modes than in
// the program, because the header's lines stand before them and some of the
// program's own start blocks are left out, the rules refuse the program.

enum class ModalGroup {
  kMotion,      // G0 G1 G2 G3, canned cycles (G80 ends a cycle)
  kDistance,    // G90 absolute, G91 incremental
  kUnits,       // G20 inch, G21 millimetre (G70, G71 on Siemens)
  kPlane,       // G17 G18 G19
  kWorkOffset,  // G54 to G59
  kFeedMode,    // G93 G94 G95
};
inline constexpr std::size_t kModalGroups = 6;

// What a modal G code of `group` is called in a message ("G91 (incremental)").
const char* ModalGroupName(ModalGroup group);

// The group a G code belongs to, if it is one of those kept track of; G70
// and G71 are units only where `siemensUnits` (elsewhere they are cycles).
std::optional<ModalGroup> GroupOf(double gCode, bool siemensUnits);

// The modes in effect; each unknown until a block sets it.
struct ModalState {
  std::array<std::optional<double>, kModalGroups> value{};

  std::optional<double> operator[](ModalGroup group) const { return value[static_cast<std::size_t>(group)]; }
  // Sets the modes `block` sets (units normalised to G20 or G21).
  void Apply(const GcodeBlock& block, bool siemensUnits);
};

// The value a units code stands for: G70 and G71 (Siemens) as G20 and G21.
double NormalisedUnits(double gCode);

// True for motion codes that cut: G1 G2 G3 and the drilling and tapping
// cycles (G73 G74 G76 G81 to G89).
bool IsCuttingMotion(double motion);

// The groups `block` runs under: its axis words under distance, units, work
// offset and motion; arcs and cycles under the plane too; a feed under units
// and feed mode; each but where the block sets the mode itself. `motion` is
// the motion the block runs with.
std::array<bool, kModalGroups> GroupsReliedOn(const GcodeBlock& block, std::optional<double> motion,
                                              bool siemensUnits);

// The G code `group` is set to in `state`, as a word ("G91"), or "none".
std::string ModeText(ModalGroup group, std::optional<double> value);

}  // namespace trelvane

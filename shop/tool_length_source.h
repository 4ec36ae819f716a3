#pragma once

// Where the exact text rules take the header's tool-length height from, in
// one place for the header merge, the body filter, the checks and the
// findings' messages: every block holding "G0 G90" gives a tool-length line,
// and the height is that block from its ninth character, just after the
// workshop's "G0 G90 Z".

#include <cstddef>
#include <string_view>

#include "shop/text_ops.h"

namespace trelvane {

// A block holding this text gives the header's tool-length marker one line.
inline constexpr std::string_view kToolLengthSource = "G0 G90";

// The workshop's own such block begins with this text and then the height:
// "G0 G90 Z50.". It is one of the start blocks the body leaves out.
inline constexpr std::string_view kRapidToHeight = "G0 G90 Z";

// The character of the block (from 1) the height is taken from: the one just
// after "G0 G90 Z", whatever the block holds there.
inline constexpr std::size_t kHeightPosition = kRapidToHeight.size() + 1;

// The position's name as the findings write it ("ninth").
inline constexpr std::string_view kHeightPositionName = [] {
  constexpr std::string_view names[] = {"first", "second", "third", "fourth", "fifth",
                                        "sixth", "seventh", "eighth", "ninth", "tenth"};
  return names[kHeightPosition - 1];
}();

static_assert(kRapidToHeight.substr(0, kToolLengthSource.size()) == kToolLengthSource,
              "the workshop's block is a tool-length source");

// The height the rule takes from a tool-length source `block`: the block
// from its ninth character ("50." of "G0 G90 Z50.", "0. Y0." of
// "G0 G90 X0. Y0."); empty for a shorter block. Points into `block`.
inline std::string_view HeightTakenFrom(std::string_view block) { return TailFrom(block, kHeightPosition); }

// True for a height the tool-length rule can take as it stands: an optional
// sign, digits and a decimal point ("50.", "-12.5", ".5"), nothing else.
// Without the point, the rule's added "0" would make 50 into 500.
bool IsHeightWithPoint(std::string_view text);

// True for a block the rule takes the right height from: "G0 G90 Z" and a
// height with a decimal point, nothing else.
inline bool GivesPlainHeight(std::string_view block) {
  return StartsWith(block, kRapidToHeight) && IsHeightWithPoint(HeightTakenFrom(block));
}

}  // namespace trelvane

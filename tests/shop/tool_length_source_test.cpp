// Where the exact rules take the header's tool-length height from: the block
// from its ninth character, right only for the workshop's "G0 G90 Z" and a
// number with a decimal point.

#include "shop/tool_length_source.h"

#include <gtest/gtest.h>

#include <string>

#include "shop/findings.h"

namespace trelvane {
namespace {

struct SourceCase {
  const char* block;
  const char* height;  // what the rule takes
  bool plain;          // and whether that is the right height
};

TEST(ToolLengthSource, TheHeightIsTheBlockFromItsNinthCharacter) {
  const SourceCase cases[] = {
      {"G0 G90 Z50.", "50.", true},
      {"G0 G90 Z-12.5", "-12.5", true},
      {"G0 G90 Z+.5", "+.5", true},
      {"G0 G90 Z50", "50", false},              // no point: 50 becomes 500
      {"G0 G90 Z50. X1.", "50. X1.", false},    // another word after the height
      {"G0 G90 X0. Y0.", "0. Y0.", false},      // no Z: the rule takes whatever stands there
      {"N10 G0 G90 Z50.", "90 Z50.", false},    // a block number shifts every position
      {"G0 G90 Z", "", false},                  // the ninth character does not exist
      {"G0 G90", "", false},
      {"G0 G90 Z.", ".", false},                // a point and no digit
      {"G0 G90 Z5.0.", "5.0.", false},          // two points
      {"G0  G90 Z50.", "Z50.", false},          // two blanks: not the workshop's block
  };
  for (const SourceCase& c : cases) {
    EXPECT_EQ(HeightTakenFrom(c.block), c.height) << c.block;
    EXPECT_EQ(GivesPlainHeight(c.block), c.plain) << c.block;
  }
}

TEST(ToolLengthSource, HeightsWithAPointAreTheOnlyPlainOnes) {
  const std::pair<const char*, bool> cases[] = {
      {"50.", true}, {"-12.5", true}, {".5", true}, {"+0.", true}, {"50", false}, {".", false},
      {"-", false},  {"", false},     {"5.5.", false}, {"5 .", false}, {"--5.", false}, {"5.e1", false},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(IsHeightWithPoint(text), plain) << text;
}

// The findings' messages name the text and the position the rule works with.
TEST(ToolLengthSource, FindingsNameTheRuleAsItIs) {
  EXPECT_EQ(kHeightPosition, kRapidToHeight.size() + 1);
  const std::string value =
      FindingText(MakeFinding(FindingKind::kToolLengthValue, 4, 1, "G0 G90 Z5", "G43 Z50 H01"));
  EXPECT_NE(value.find("from its " + std::string(kHeightPositionName) + " character"), std::string::npos) << value;
  EXPECT_NE(value.find("from its ninth character"), std::string::npos) << value;
  const std::string missing = FindingText(Finding{FindingKind::kNoToolLengthLine, 0, 0, {}, {}});
  EXPECT_NE(missing.find("no \"" + std::string(kToolLengthSource) + "\" block"), std::string::npos) << missing;
}

}  // namespace
}  // namespace trelvane

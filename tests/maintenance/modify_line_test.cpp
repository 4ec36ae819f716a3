#include "maintenance/modify_line.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvane {
namespace {

struct LineCase {
  const char* name;
  std::string feed;
  std::int16_t spindle;
  std::string line;
  std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ModifyLineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(ModifyLineRules, WritesTheLineTheShopRulesGive) {
  const LineCase& c = GetParam();
  ModifySettings settings{c.feed, c.spindle};
  EXPECT_EQ(ModifyLine(c.line, settings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ModifyLineRules,
    ::testing::Values(
        // Rule 2: five characters go from the end, whatever they are.
        LineCase{"FeedReplacesFourDigitWord", "800", 0, "X10. Y20. F100", "X10. Y20. F800"},
        LineCase{"FeedCutLeavesBlankOfLongerWord", "800", 0, "X10. Y20. F1000", "X10. Y20.  F800"},
        LineCase{"FeedInCommentStillCuts", "800", 0, "(FACE)", "( F800"},
        LineCase{"FeedTextWrittenAsTyped", "800.", 0, "X1 F100", "X1 F800."},
        LineCase{"FeedWithLeadingBlankKeepsIt", " 800", 0, "X1 F100", "X1 F 800"},
        LineCase{"FeedOnLineShorterThanCut", "800", 0, "F1", " F800"},
        LineCase{"FeedOnLineExactlyTheCut", "800", 0, " F100", " F800"},
        LineCase{"FeedIsCaseSensitive", "800", 0, "x1 f100", "x1 f100"},
        // Zero or empty leaves the feed alone, and the line goes on to later rules.
        LineCase{"FeedZeroChangesNothing", "0", 0, "X1 F100", "X1 F100"},
        LineCase{"FeedZeroPointZero", "0.0", 0, "X1 F100", "X1 F100"},
        LineCase{"FeedZeroFallsThroughToSpindle", "000", 1500, "F100 S1000 M3", "F100 S1500 M3"},
        // Rule 1 protects every "G1 " line.
        LineCase{"G1LineNeverRewrittenForFeed", "800", 0, "G1 X10. F100", "G1 X10. F100"},
        LineCase{"G1LineNeverRewrittenForSpindle", "", 1500, "G1 S1000 M3", "G1 S1000 M3"},
        LineCase{"G10IsNotG1Blank", "800", 0, "G10 F100", "G10 F800"},
        // Rule 3 protects from the spindle rule only.
        LineCase{"M03S1000StaysForSpindle", "", 1500, "M03S1000", "M03S1000"},
        LineCase{"M03S1000DoesNotProtectFromFeed", "800", 0, "M03S1000 F100", "M03S1000 F800"},
        // Rule 4: eight characters go from the end.
        LineCase{"SpindleReplacesWord", "", 1500, "S1000 M3", "S1500 M3"},
        LineCase{"SpindleKeepsLineStart", "", 1500, "G97 S1000 M3", "G97 S1500 M3"},
        LineCase{"NegativeSpindle", "", -500, "S1000 M3", "S-500 M3"},
        LineCase{"SpindleOnShortLine", "", 1500, "S1", "S1500 M3"},
        // Rule 2 wins over rule 4.
        LineCase{"BothSetFeedOnly", "800", 1500, "X1 S1000 F100", "X1 S1000 F800"},
        // Rule 5.
        LineCase{"NothingSetLineUnchanged", "", 0, "X1 S1000 F100", "X1 S1000 F100"},
        LineCase{"NoLetterLineUnchanged", "800", 1500, "X10. Y20.", "X10. Y20."},
        LineCase{"EmptyLineStaysEmpty", "800", 1500, "", "",},
        LineCase{"EightBitBytesPassThrough", "800", 0, "(\xB0\xFF) F100", "(\xB0\xFF) F800"}),
    [](const ::testing::TestParamInfo<LineCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

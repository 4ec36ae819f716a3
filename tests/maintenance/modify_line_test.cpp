#include "maintenance/modify_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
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

// The five rules as the shop states them, each text tested on its own. The
// rewrite checks a line once for the letters the rules begin with before
// testing any rule; it must write the same line for any line.
std::string ByTheRules(const std::string& line, const std::string& feed, std::int16_t spindle) {
  auto holds = [&](const char* text) { return line.find(text) != std::string::npos; };
  auto cut = [&](std::size_t k) { return line.size() > k ? line.substr(0, line.size() - k) : std::string(); };
  const bool feedSet = FeedIsSet({feed, spindle});
  if (holds("G1 ")) return line;
  if (feedSet && holds("F")) return cut(5) + " F" + feed;
  if (holds("M03S1000")) return line;
  if (spindle != 0 && holds("S")) return cut(8) + "S" + std::to_string(spindle) + " M3";
  return line;
}

TEST(ModifyLine, AgreesWithTheRulesTestedOneByOne) {
  const std::string pieces[] = {"G1 ", "G1", "G10 ", "F", "F1200", "M03S1000", "M03S100", "S", "S1000 M3", "s",
                                "X12.345", "Y-0.5", "Z-18.440", " ", "(", ")", "\xB0"};
  const ModifySettings settings[] = {{"900", 12000}, {"800.", 0}, {"", 1500}, {"0", -500}, {"", 0}};
  std::uint32_t state = 99;
  auto next = [&state] { return state = state * 1664525u + 1013904223u, state >> 8; };
  for (int round = 0; round < 5000; ++round) {
    std::string line(next() % 24, 'X');
    for (std::uint32_t k = next() % 4; k > 0; --k) line += pieces[next() % std::size(pieces)];
    for (const ModifySettings& s : settings) {
      ASSERT_EQ(ModifyLine(line, s), ByTheRules(line, s.feedText, s.spindleSpeed))
          << "line \"" << line << "\", feed \"" << s.feedText << "\", spindle " << s.spindleSpeed;
    }
  }
}

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// A cut that takes exactly the word it replaces is clean; one that takes part
// of another word, or lands in a comment, is a finding.
struct MisfireCase {
  const char* name;
  std::string feed;
  std::int16_t spindle;
  std::string line;
  std::optional<FindingKind> expected;
};

void PrintTo(const MisfireCase& c, std::ostream* os) { *os << c.name; }

class ModifyMisfires : public ::testing::TestWithParam<MisfireCase> {};

TEST_P(ModifyMisfires, FindsCutsThatTakeMoreThanTheWord) {
  const MisfireCase& c = GetParam();
  const LineModifier modifier(ModifySettings{c.feed, c.spindle});
  EXPECT_EQ(ModifyMisfire(c.line, modifier.Apply(c.line)), c.expected);
}

constexpr auto kFeedCut = FindingKind::kModifyFeedCut;
constexpr auto kSpindleCut = FindingKind::kModifySpindleCut;

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyMisfires,
    ::testing::Values(
        MisfireCase{"WorkshopFeedWord", "900", 0, "X10. Y20. F100", std::nullopt},
        MisfireCase{"FiveDigitFeedWordWhole", "900", 0, "X10. F1000", std::nullopt},
        MisfireCase{"ShortFeedWordTakesTheCoordinatesPoint", "900", 0, "Y20. F80", kFeedCut},
        MisfireCase{"LongFeedWordLeavesItsLetter", "900", 0, "X1. F12000", kFeedCut},
        MisfireCase{"FeedLetterInAComment", "900", 0, "( FACE MILL )", kFeedCut},
        MisfireCase{"WorkshopSpindleWord", "0", 1200, "G97 S1000 M3", std::nullopt},
        MisfireCase{"ShortSpindleWordWhole", "0", 1200, "X1. S500 M3", std::nullopt},
        // The conversion's check flags these two (shop/spindle_block.h); Modify replaces them whole.
        MisfireCase{"ThreeDigitSpeedAfterAMoveWord", "0", 1200, "G0 S800 M3", std::nullopt},
        MisfireCase{"SpeedWithAPoint", "0", 1200, "G97 S100. M3", std::nullopt},
        MisfireCase{"FiveDigitSpeedLeavesItsLetter", "0", 1200, "S12000 M3", kSpindleCut},
        MisfireCase{"SpindleWithoutM3TakesAMove", "0", 1200, "Y5. X1. S500", kSpindleCut},
        MisfireCase{"UntouchedLinesAreClean", "900", 1200, "G1 X1. F80", std::nullopt},
        MisfireCase{"NothingSetIsClean", "0", 0, "Y20. F80", std::nullopt}),
    [](const ::testing::TestParamInfo<MisfireCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

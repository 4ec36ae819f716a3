// The shop's spindle word as the two rules that read one take it: the
// conversion's check only "S", four digits and " M3" (what the header's
// spindle line takes whole), Modify any speed word that is all of its cut
// of eight characters.

#include "shop/spindle_block.h"

#include <gtest/gtest.h>

namespace trelvane {
namespace {

struct WordCase {
  const char* block;
  bool header;  // the check takes it as the shop's spindle word
  bool modify;  // Modify replaces it cleanly
  const char* why;
};

TEST(SpindleWordShapes, TheCheckAndModifyTakeTheWordsTheirRulesFill) {
  const WordCase cases[] = {
      // Both take the workshop's own block.
      {"S1000 M3", true, true, "the workshop's word"},
      {"G97 S1000 M3", true, true, "after other words"},
      {"N10 S9000 M3", true, true, "after a block number"},
      // Where they differ: the header takes four characters, Modify cuts eight.
      {"G0 S800 M3", false, true, "three digits: the header takes \" S800\" but Modify's cut is the word and its blank"},
      {"S800 M3", false, true, "a short block: Modify cuts all of it"},
      {"S12 M3", false, true, "two digits"},
      {"S1 M3", false, true, "one digit"},
      {"G97 S100. M3", false, true, "a point: the header would take \"100.\", Modify writes its own speed"},
      {"G97 S1.5 M3", false, true, "a fraction"},
      {"S. M3", false, true, "Modify takes a point alone as the speed's text"},
      // Neither takes these.
      {"S12000 M3", false, false, "five digits: the header takes \"2000\", Modify cuts \"2000 M3\" and leaves \"S1\""},
      {"S1000 M4", false, false, "counter-clockwise: the rules write \" M3\""},
      {"S1000 M03", false, false, "M03: eight characters end in \"M03\""},
      {"S1000M3", false, false, "no blank before M3"},
      {"S1000 M3 ", false, false, "a blank after M3"},
      {"s1000 M3", false, false, "a lower-case s"},
      {"X1.S100 M3", false, false, "Modify's cut takes the \".\" of X1."},
      {"S M3", false, false, "no speed"},
      {"M3", false, false, "no S"},
      {"S-100 M3", false, false, "a sign is not a speed character"},
      {"S10 0 M3", false, false, "a blank inside the speed"},
      {"", false, false, "an empty block"},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(EndsInSpindleWord(c.block, kHeaderSpindleWord), c.header) << c.block << ": " << c.why;
    EXPECT_EQ(EndsInSpindleWord(c.block, kModifySpindleWord), c.modify) << c.block << ": " << c.why;
  }
}

TEST(SpindleWordShapes, TheWordsPlaceIsTheLastEightCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"G97 S1000 M3", "S1000 M3"}, {"S1000 M3", "S1000 M3"}, {"S1 M3", "S1 M3"}, {"", ""}, {"X1. S10 M3", ". S10 M3"}, {"G0 S800 M3", " S800 M3"}};
  for (const auto& [block, place] : cases) EXPECT_EQ(SpindleWordPlace(block), place) << block;
  // The check's shape is exactly the eight characters the rules cut.
  EXPECT_EQ(1 + kHeaderSpindleWord.mostSpeedCharacters + kSpindleWordEnd.size(), kSpindleWordLength);
  EXPECT_EQ(kHeaderSpindleWord.fewestSpeedCharacters, kHeaderSpindleWord.mostSpeedCharacters);
}

// What starts the spindle for each rule set, side by side: the exact rules
// take the workshop's texts as whole words, the G-code rules M3 and M4 by value.
TEST(SpindleStarts, EachRuleSetTakesItsOwnWords) {
  struct StartCase {
    const char* block;
    int text;   // the direction the exact rules see started (3 or 4), 0 for none
    int gcode;  // the one the G-code rules see
    const char* why;
  };
  const StartCase cases[] = {
      // Both.
      {"M3", 3, 3, "the workshop's word"},
      {"M03", 3, 3, "one zero"},
      {"M4", 4, 4, "counter-clockwise"},
      {"M04", 4, 4, "counter-clockwise, one zero"},
      {"G97 S1000 M3", 3, 3, "after a speed"},
      {"N10 M03 (ON)", 3, 3, "after a block number"},
      {"X1.M4", 4, 4, "written against a move"},
      // The G-code rules only.
      {"m3", 0, 3, "lower case: a controller reads it, the text rules look for capitals"},
      {"M003", 0, 3, "two zeros: one value, another text"},
      {"M 3", 0, 3, "a blank after the letter"},
      {"M3.0", 0, 3, "a point: the value is 3"},
      {"m04", 0, 4, "lower case, counter-clockwise"},
      // Neither.
      {"M30", 0, 0, "the program's end"},
      {"M300", 0, 0, "another code"},
      {"M3.5", 0, 0, "another value"},
      {"M-3", 0, 0, "a sign"},
      {"M5", 0, 0, "the spindle stops"},
      {"M6", 0, 0, "a tool change"},
      {"(M3)", 0, 0, "in a comment"},
      {"( SPINDLE M4 )", 0, 0, "in a comment"},
      {"G0 ; M3", 0, 0, "after \";\""},
      {"", 0, 0, "an empty block"},
  };
  for (const StartCase& c : cases) {
    EXPECT_EQ(HasSpindleStartWord(c.block), c.text != 0) << c.block << ": " << c.why;
    GcodeBlock block;
    ReadGcodeBlock(c.block, block);
    const SpindleStarts starts = SpindleStartsOf(block);
    EXPECT_EQ(starts.Any(), c.gcode != 0) << c.block << ": " << c.why;
    EXPECT_EQ(starts.clockwise, c.gcode == 3) << c.block << ": " << c.why;
    EXPECT_EQ(starts.counterClockwise, c.gcode == 4) << c.block << ": " << c.why;
    int direction = 0;
    for (const GcodeWord& word : block.words) direction = direction != 0 ? direction : SpindleStartDirection(word);
    EXPECT_EQ(direction, c.gcode) << c.block << ": " << c.why;
    // What the text rules take is always one of their texts, standing in the block.
    if (c.text != 0) {
      bool listed = false;
      for (std::string_view text : kSpindleStartTexts) listed = listed || std::string_view(c.block).find(text) != std::string_view::npos;
      EXPECT_TRUE(listed) << c.block;
      EXPECT_EQ(c.text, c.gcode) << c.block << ": the text rules' starts are starts for the G-code rules too";
    }
  }
}

TEST(SpindleStarts, ABlockWithBothDirectionsSaysBoth) {
  GcodeBlock block;
  ReadGcodeBlock("M4 S1000 M03", block);
  const SpindleStarts starts = SpindleStartsOf(block);
  EXPECT_TRUE(starts.clockwise);
  EXPECT_TRUE(starts.counterClockwise);
  ReadGcodeBlock("M5 S1000", block);
  EXPECT_FALSE(SpindleStartsOf(block).Any());
}

}  // namespace
}  // namespace trelvane

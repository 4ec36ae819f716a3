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

}  // namespace
}  // namespace trelvane

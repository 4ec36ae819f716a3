/*
 * Tests how Modify's settings text is read. Spindle text becomes an int: blank text reads as zero,
 * halves round to even, and results outside -32768 to 32767 are refused. Anything that is not a
 * plain decimal is also refused, with a SettingError naming the Spindle field and quoting the
 * text. Feed text is kept as typed and counts as set only when its value is non-zero. Bad feed
 * text is refused before the spindle is looked at.
 */
#include "maintenance/modify_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trelvane {
namespace {

struct SpindleCase {
  const char* text;
  std::optional<int> speed;  // nothing when the text is refused
};

void PrintTo(const SpindleCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// "1200.5" becomes "_1200_5" and so on: a readable name for each text.
std::string CaseName(const ::testing::TestParamInfo<SpindleCase>& tc) {
  // The index prefix keeps names unique and non-empty: "" (case 0) gives "_0_", and "   " (case 1)
  // gives "_1____". "1200.5" is case 3, so its name is "_3_1200_5".
  std::string name = "_" + std::to_string(tc.index) + "_";
  for (const char* p = tc.param.text; *p; ++p) {
    name += (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ? *p : '_';
  }
  return name;
}

class SpindleField : public ::testing::TestWithParam<SpindleCase> {};

TEST_P(SpindleField, RoundsHalvesToEvenAndRefusesWhatIsNoSpeed) {
  const SpindleCase& c = GetParam();
  if (c.speed) {
    EXPECT_EQ(ReadModifySettings("", c.text).spindleSpeed, *c.speed) << c.text;
  } else {
    // A refused text must throw, and the message must quote the exact text in double quotes.
    try {
      ReadModifySettings("", c.text);
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const SettingError& error) {
      EXPECT_EQ(error.field(), SettingError::Field::Spindle);
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + c.text + "\""), std::string::npos)
          << error.what();
    }
  }
}

// "1200.50000000000000001" expects 1201, not 1200, so the text cannot go through a double, which
// would read it as exactly 1200.5. "32767.5" rounds up to the even 32768 and is refused, while
// "-32768.5" rounds to the even -32768 and is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpindleField,
    ::testing::Values(SpindleCase{"", 0}, SpindleCase{"   ", 0}, SpindleCase{"1500", 1500},
                      SpindleCase{"1200.5", 1200}, SpindleCase{"1201.5", 1202},
                      SpindleCase{"1200.50000000000000001", 1201}, SpindleCase{"1200.49", 1200},
                      SpindleCase{"0.5", 0}, SpindleCase{"-0.5", 0}, SpindleCase{"-500", -500},
                      SpindleCase{"+7", 7}, SpindleCase{" 1500 ", 1500}, SpindleCase{".6", 1},
                      SpindleCase{"1500.", 1500}, SpindleCase{"0001500", 1500},
                      SpindleCase{"32767", 32767}, SpindleCase{"-32768", -32768},
                      SpindleCase{"-32768.5", -32768}, SpindleCase{"32767.5", std::nullopt},
                      SpindleCase{"32768", std::nullopt}, SpindleCase{"99999999999", std::nullopt},
                      SpindleCase{"abc", std::nullopt}, SpindleCase{"1e3", std::nullopt},
                      SpindleCase{"12,5", std::nullopt}, SpindleCase{".", std::nullopt},
                      SpindleCase{"-", std::nullopt}, SpindleCase{"1 500", std::nullopt}),
    CaseName);

TEST(FeedField, IsKeptAsTypedAndSetOnlyWhenNotZero) {
  struct {
    const char* text;
    bool set;
  } cases[] = {{"", false}, {"0", false}, {"0.0", false}, {"000", false}, {"-0", false},
               {"   ", false}, {"800", true}, {"800.", true}, {" 800", true}, {"0.01", true},
               {".5", true}, {"-800", true}};
  for (const auto& c : cases) {
    ModifySettings settings = ReadModifySettings(c.text, "");
    EXPECT_EQ(settings.feedText, c.text);
    EXPECT_EQ(FeedIsSet(settings), c.set) << '"' << c.text << '"';
  }
}

TEST(FeedField, RefusesTextThatIsNoNumberBeforeReadingTheSpindle) {
  for (const char* text : {"abc", "F800", "800mm", "8 00", "1e3", "800\r\nM30", "."}) {
    try {
      // The spindle text is also bad, so a Feed field error shows the feed was checked first.
      ReadModifySettings(text, "also bad");
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const SettingError& error) {
      EXPECT_EQ(error.field(), SettingError::Field::Feed) << text;
      EXPECT_NE(std::string(error.what()).find("Feedrate"), std::string::npos);
    }
  }
  // Settings made in code with such text never count as a feed to write.
  EXPECT_FALSE(FeedIsSet(ModifySettings{"abc", 0}));
}

}  // namespace
}  // namespace trelvane

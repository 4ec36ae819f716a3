// The rules Windows sets on file names are plain text: they are tested on
// every system.

#include "files/windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

// Each case pairs a name with a fragment that must appear in the refusal message.
struct NameCase {
  std::string name;
  std::string refusalPart;  // empty: Windows holds the name
};

// Names that only resemble device names (CONSOLE, COM0, LPT10, NULL) must pass. Real device names
// are refused whatever their letter case or extension, even with a space before the dot ("NUL
// .ncd"). The refusal quotes the name as it was written.
TEST(WindowsNames, RefusesDevicesTrailingDotsAndSpacesAndForbiddenCharacters) {
  const std::vector<NameCase> cases = {
      {"PART.ncd", ""},
      {"part one.ncd", ""},
      {"CONSOLE.ncd", ""},
      {"COM0.ncd", ""},
      {"LPT10.ncd", ""},
      {"NULL.ncd", ""},
      {"ÄRGER.ncd", ""},
      {"CON", "\"CON\" is the name of a device"},
      {"con.ncd", "\"con\" is the name of a device"},
      {"Prn.ncd", "\"Prn\" is the name of a device"},
      {"AUX.tar.ncd", "\"AUX\" is the name of a device"},
      {"NUL .ncd", "\"NUL\" is the name of a device"},
      {"COM1.ncd", "\"COM1\" is the name of a device"},
      {"com9.ncd", "\"com9\" is the name of a device"},
      {"LPT1.ncd", "\"LPT1\" is the name of a device"},
      {"lpt9", "\"lpt9\" is the name of a device"},
      {"PART.", "a dot or a space at the end"},
      {"PART ", "a dot or a space at the end"},
      {"A<B.ncd", "the character <"},
      {"A>B.ncd", "the character >"},
      {"C:D.ncd", "the character :"},
      {"say\"hi\".ncd", "the character \""},
      {"a/b.ncd", "the character /"},
      {"a\\b.ncd", "the character \\"},
      {"a|b.ncd", "the character |"},
      {"what?.ncd", "the character ?"},
      {"all*.ncd", "the character *"},
      {std::string("tab\there.ncd"), "control characters"},
      {std::string("line\nbreak.ncd"), "control characters"},
  };
  for (const NameCase& c : cases) {
    const std::string refusal = WindowsNameRefusal(c.name);
    if (c.refusalPart.empty()) {
      EXPECT_EQ(refusal, "") << c.name;
    } else {
      // Only the fragment is looked for, so the wording around it may change; the whole message is
      // printed on failure.
      EXPECT_NE(refusal.find(c.refusalPart), std::string::npos) << c.name << ": " << refusal;
    }
  }
}

// Only ASCII letters are lowered: "ÄB.ncd" keeps its Ä and becomes "Äb.ncd", and the empty name
// folds to empty.
TEST(WindowsNames, FoldsLetterCaseOfAsciiOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"P1.ncd", "p1.ncd"}, {"p1.NCD", "p1.ncd"}, {"Part_2-X.NCD", "part_2-x.ncd"}, {"ÄB.ncd", "Äb.ncd"}, {"", ""},
  };
  for (const auto& [name, folded] : cases) EXPECT_EQ(FoldedName(name), folded) << name;
  // Names that differ only in ASCII case fold equal, so comparing folded names finds clashes,
  // while a different digit still keeps names apart.
  EXPECT_EQ(FoldedName("P1.ncd"), FoldedName("p1.NCD"));
  EXPECT_NE(FoldedName("P1.ncd"), FoldedName("P2.ncd"));
}

}  // namespace
}  // namespace trelvane

/*
 * Checks the choosing step that the viewers run before reading anything: which template files a
 * format names, which input and output program a pair of lists shows, and which partner the
 * compare view pairs with one program. Every test runs on empty temporary folders, so each result
 * comes from the names and lists alone. ChooseTemplateFiles, ChooseInputOutputPrograms and
 * ChooseComparedPrograms are each called once per case and their paths, failures and absence
 * messages are compared exactly with what the case names.
 */
#include "conversion/viewed_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::TempDir;

// --- The template viewer's files -------------------------------------------

struct FormatCase {
  // The test's name for the case, as used in the generated test name.
  const char* name;
  ControllerFormat format;
  // Appended as text to the folder before choosing, to check that a trailing separator changes
  // nothing.
  const char* folderEnd;  // appended to the AppFolder's path
  // When null, the format must name no caption and no template file at all.
  const char* caption;    // nullptr: no caption and no files
  const char* header;
  const char* footer;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
// The platform's own separator, so the trailing-separator case uses the form that platform writes.
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

class TemplateFilesOfFormat : public ::testing::TestWithParam<FormatCase> {};

// The folder holds no file: choosing opens nothing.
TEST_P(TemplateFilesOfFormat, NamesThatFormatsOwnTemplates) {
  TempDir app;
  // Built as a string rather than joined as a path, so the trailing separator reaches
  // ChooseTemplateFiles unchanged.
  const std::string folder = app.path().string() + GetParam().folderEnd;
  const TemplateFiles files = ChooseTemplateFiles(GetParam().format, folder);
  // No caption means no files: header and footer must be empty too, so nothing is opened for that
  // format.
  if (!GetParam().caption) {
    EXPECT_FALSE(files.caption.has_value());
    EXPECT_FALSE(files.header.has_value());
    EXPECT_FALSE(files.footer.has_value());
    return;
  }
  EXPECT_EQ(files.caption, GetParam().caption);
  ASSERT_TRUE(files.header.has_value());
  ASSERT_TRUE(files.footer.has_value());
  // Compared as strings, so a path spelt differently from the folder joined with the plain file
  // name, such as one with a doubled separator, fails even where paths would compare equal.
  EXPECT_EQ(files.header->string(), (app / GetParam().header).string());
  EXPECT_EQ(files.footer->string(), (app / GetParam().footer).string());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TemplateFilesOfFormat,
    ::testing::Values(
        FormatCase{"Kavrel", ControllerFormat::Kavrel, "", "Kavrel Format", "kavrel.h", "kavrel.f"},
        FormatCase{"Fanuc", ControllerFormat::Fanuc, "", "Fanuc Format", "fanuc.h", "fanuc.f"},
        FormatCase{"Mitsubishi", ControllerFormat::Mitsubishi, "", "Mitsubishi Format", "mitsubishi.h",
                   "mitsubishi.f"},
        FormatCase{"Siemens", ControllerFormat::Siemens, "", "Siemens Format", "siemens.h", "siemens.f"},
        FormatCase{"AppFolderEndingInASeparator", ControllerFormat::Fanuc, kSeparator, "Fanuc Format", "fanuc.h",
                   "fanuc.f"},
        FormatCase{"UserDefineHasNoCaptionAndNoTemplates", ControllerFormat::UserDefine, "", nullptr, nullptr,
                   nullptr}),
    [](const ::testing::TestParamInfo<FormatCase>& tc) { return std::string(tc.param.name); });

// --- The input and output viewer's choice of programs --------------------

struct ChoiceCase {
  const char* name;
  std::vector<Entry> inputs;
  std::vector<Entry> outputs;
  const char* shownInput;   // nullptr: no input to show
  const char* shownOutput;  // nullptr: no output to show
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class InputOutputChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The same lists as the view test, but only the choice is made; with nothing to show, the side
// must have an empty path and a failure naming its folder.
TEST_P(InputOutputChoice, ShowsTheSelectedProgramUnderTheOneItWasMadeFrom) {
  TempDir in, out;
  const ChosenPrograms chosen =
      ChooseInputOutputPrograms(in.path(), GetParam().inputs, out.path(), GetParam().outputs);
  if (GetParam().shownInput) {
    EXPECT_FALSE(chosen.input.failure);
    EXPECT_EQ(chosen.input.path, in / GetParam().shownInput);
  } else {
    ASSERT_TRUE(chosen.input.failure);
    EXPECT_NE(chosen.input.failure->find(in.path().string()), std::string::npos) << *chosen.input.failure;
    EXPECT_TRUE(chosen.input.path.empty());
  }
  if (GetParam().shownOutput) {
    EXPECT_FALSE(chosen.output.failure);
    EXPECT_EQ(chosen.output.path, out / GetParam().shownOutput);
  } else {
    ASSERT_TRUE(chosen.output.failure);
    EXPECT_NE(chosen.output.failure->find(out.path().string()), std::string::npos) << *chosen.output.failure;
    EXPECT_TRUE(chosen.output.path.empty());
  }
}

// Output: the first selected, else the first. Input: the first of the output's stem,
// case-sensitive, else the first. An empty list gives that side a failure.
INSTANTIATE_TEST_SUITE_P(
    Lists, InputOutputChoice,
    ::testing::Values(
        ChoiceCase{"FirstSelectedOutputAndItsInput",
                   {{"A.tap", false}, {"B.tap", false}, {"C.tap", false}},
                   {{"A.ncd", false}, {"B.ncd", true}, {"C.ncd", true}},
                   "B.tap", "B.ncd"},
        ChoiceCase{"InputWithCapitalExtensionMatchesByStem",
                   {{"A.tap", false}, {"PART.TAP", false}},
                   {{"PART.ncd", true}},
                   "PART.TAP", "PART.ncd"},
        ChoiceCase{"StemIsCaseSensitiveLikeTheFileSystem",
                   {{"A.tap", false}, {"part.tap", false}},
                   {{"PART.ncd", true}},
                   "A.tap", "PART.ncd"},
        ChoiceCase{"NoInputOfTheSameStemShowsTheFirstInput",
                   {{"X.tap", false}, {"Y.tap", true}},
                   {{"A.ncd", false}, {"Q.ncd", true}},
                   "X.tap", "Q.ncd"},
        ChoiceCase{"NothingSelectedShowsTheFirstOutput",
                   {{"A.tap", false}, {"B.tap", false}},
                   {{"B.ncd", false}, {"C.ncd", false}},
                   "B.tap", "B.ncd"},
        ChoiceCase{"EmptyInputListStillShowsTheOutput", {}, {{"A.ncd", true}}, nullptr, "A.ncd"},
        ChoiceCase{"EmptyOutputListStillShowsAnInput", {{"A.tap", false}}, {}, "A.tap", nullptr}),
    [](const ::testing::TestParamInfo<ChoiceCase>& tc) { return std::string(tc.param.name); });

// Both lists name files that do not exist, and neither side fails: existence is never checked when
// choosing.
TEST(ProgramChoice, ChoosingOpensNothing) {
  TempDir in, out;  // both lists name files that are not there
  const ChosenPrograms chosen = ChooseInputOutputPrograms(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  EXPECT_EQ(chosen.input.path, in / "A.tap");
  EXPECT_EQ(chosen.output.path, out / "A.ncd");
  EXPECT_FALSE(chosen.input.failure);
  EXPECT_FALSE(chosen.output.failure);
}

// --- The compare view's pair for one program of a list ----------------------

struct PairCase {
  const char* name;
  // Which list the asked program comes from; its partner is looked for in the other list.
  ProgramSide side;
  const char* program;             // the one asked about, on `side`
  std::vector<Entry> otherEntries;  // the other list
  // The partner expected from otherEntries, by the asked program's stem.
  const char* partner;             // nullptr: absent
  // Carries the literal "<folder>", replaced in the test by the other folder's path before
  // comparing.
  const char* absent;              // what the absent side says, with <folder> for the other folder
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class ComparedPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(ComparedPair, PairsTheProgramWithThePartnerOfItsStemOrSaysItIsAbsent) {
  TempDir own, other;
  const PairCase& c = GetParam();
  // Only the asked program's name and the other list are passed; no selection on the asked side
  // takes part.
  const ChosenPrograms chosen = ChooseComparedPrograms(c.side, own.path(), c.program, other.path(), c.otherEntries);
  // Picks which of the two chosen programs is the asked one, so one test serves both directions.
  const bool input = c.side == ProgramSide::kInput;
  const ChosenProgram& asked = input ? chosen.input : chosen.output;
  const ChosenProgram& partner = input ? chosen.output : chosen.input;
  EXPECT_EQ(asked.path, own / c.program);
  EXPECT_FALSE(asked.failure);
  EXPECT_FALSE(asked.absent);
  // A partner that is not there is reported through absent with an empty path, never as a failure.
  EXPECT_FALSE(partner.failure) << "a missing partner is no failure";
  if (c.partner) {
    EXPECT_EQ(partner.path, other / c.partner);
    EXPECT_FALSE(partner.absent);
  } else {
    EXPECT_TRUE(partner.path.empty());
    std::string said = c.absent;
    // "<folder>" is 8 characters long, hence the 8; e.g. "No input program \"S.tap\" in
    // \"<folder>\"" gets the other temporary folder's path in its place.
    said.replace(said.find("<folder>"), 8, other.path().string());
    EXPECT_EQ(partner.absent, said);
  }
}

// The other list's selection never counts (B.ncd pairs with B.tap though A.tap is selected), and
// of two partners of one stem the first in list order wins (P.TAP before P.tap). The name in an
// absent message keeps the asked stem's case and takes the other side's extension: part.tap looks
// for "part.ncd" and finds no PART.ncd.
INSTANTIATE_TEST_SUITE_P(
    Lists, ComparedPair,
    ::testing::Values(
        PairCase{"InputWithItsConvertedProgram", ProgramSide::kInput, "PART.tap",
                 {{"A.ncd", false}, {"PART.ncd", false}}, "PART.ncd", nullptr},
        PairCase{"OutputWithAnInputOfCapitalExtension", ProgramSide::kOutput, "PART.ncd",
                 {{"A.tap", false}, {"PART.TAP", false}}, "PART.TAP", nullptr},
        PairCase{"TheOtherListsSelectionDoesNotCount", ProgramSide::kOutput, "B.ncd",
                 {{"A.tap", true}, {"B.tap", false}}, "B.tap", nullptr},
        PairCase{"FirstOfTwoPartnersInListOrder", ProgramSide::kOutput, "P.ncd",
                 {{"P.TAP", false}, {"P.tap", false}}, "P.TAP", nullptr},
        PairCase{"InputNotConvertedYet", ProgramSide::kInput, "R.tap", {{"P.ncd", true}}, nullptr,
                 "No converted program \"R.ncd\" in \"<folder>\""},
        PairCase{"OutputWhoseInputIsGone", ProgramSide::kOutput, "S.ncd", {}, nullptr,
                 "No input program \"S.tap\" in \"<folder>\""},
        PairCase{"StemIsCaseSensitiveLikeTheFileSystem", ProgramSide::kInput, "part.tap", {{"PART.ncd", false}},
                 nullptr, "No converted program \"part.ncd\" in \"<folder>\""}),
    [](const ::testing::TestParamInfo<PairCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

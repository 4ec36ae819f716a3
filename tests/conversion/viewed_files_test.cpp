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
  const char* name;
  ControllerFormat format;
  const char* folderEnd;  // appended to the AppFolder's path
  const char* caption;    // nullptr: no caption and no files
  const char* header;
  const char* footer;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

class TemplateFilesOfFormat : public ::testing::TestWithParam<FormatCase> {};

// The folder holds no file: choosing opens nothing.
TEST_P(TemplateFilesOfFormat, NamesThatFormatsOwnTemplates) {
  TempDir app;
  const std::string folder = app.path().string() + GetParam().folderEnd;
  const TemplateFiles files = ChooseTemplateFiles(GetParam().format, folder);
  if (!GetParam().caption) {
    EXPECT_FALSE(files.caption.has_value());
    EXPECT_FALSE(files.header.has_value());
    EXPECT_FALSE(files.footer.has_value());
    return;
  }
  EXPECT_EQ(files.caption, GetParam().caption);
  ASSERT_TRUE(files.header.has_value());
  ASSERT_TRUE(files.footer.has_value());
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

TEST(ProgramChoice, ChoosingOpensNothing) {
  TempDir in, out;  // both lists name files that are not there
  const ChosenPrograms chosen = ChooseInputOutputPrograms(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  EXPECT_EQ(chosen.input.path, in / "A.tap");
  EXPECT_EQ(chosen.output.path, out / "A.ncd");
  EXPECT_FALSE(chosen.input.failure);
  EXPECT_FALSE(chosen.output.failure);
}

}  // namespace
}  // namespace trelvane

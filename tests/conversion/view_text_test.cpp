/*
 * Checks how programs and templates are turned into shown text and how the viewers decide which
 * files to show. ReadViewText gives each line of a file as it stands, ended by CR LF, and throws a
 * FileError naming the path and a reason. LoadTemplateView and LoadInputOutputView each fill two
 * boxes; a box that cannot be read carries a failure naming its file while the other box is still
 * filled. The input and output cases also call ChooseInputOutputPrograms, which opens nothing, and
 * require it to pick the same paths and failures as the loading view, so the two viewers cannot
 * show different programs.
 */
#include "conversion/view_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_error.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::TempDir;
using test_support::WriteBytes;
using test_support::WriteLines;

// One file's bytes, written to disk as they stand, and the exact text ReadViewText must return for
// them.
struct ViewTextCase {
  const char* name;
  std::string bytes;
  std::string view;
};

// Prints only the case's name, because the bytes may hold eight-bit values that would make the
// test log unreadable.
void PrintTo(const ViewTextCase& c, std::ostream* os) { *os << c.name; }

class ViewText : public ::testing::TestWithParam<ViewTextCase> {};

// The text is compared for exact equality, so a terminator too many or too few, or one of the
// wrong kind, fails the case.
TEST_P(ViewText, ShowsEveryLineAsItStandsEndedByCrLf) {
  TempDir dir;
  WriteBytes(dir / "shown.h", GetParam().bytes);
  EXPECT_EQ(ReadViewText(dir / "shown.h"), GetParam().view);
}

// Every terminator (LF, CR or CR LF) comes out as CR LF, e.g. "A\nB\rC\r\n" becomes
// "A\r\nB\r\nC\r\n", and an unterminated last line gains one. Blank lines, trailing blanks and
// bytes above 0x7F are kept, and an empty file gives empty text, not a lone CR LF.
INSTANTIATE_TEST_SUITE_P(
    Files, ViewText,
    ::testing::Values(
        ViewTextCase{"Empty", "", ""},
        ViewTextCase{"NotesMarkersBlanksAndTrailingBlanksStay",
                     CrLf({"== note: the O0001 line names the file", "O0001", "", "G43 H1 Z  ", "M08"}),
                     CrLf({"== note: the O0001 line names the file", "O0001", "", "G43 H1 Z  ", "M08"})},
        ViewTextCase{"LastLineWithoutTerminatorGainsCrLf", "M09\r\nM30", "M09\r\nM30\r\n"},
        ViewTextCase{"LfAndCrEndedLinesShownWithCrLf", "A\nB\rC\r\n", "A\r\nB\r\nC\r\n"},
        ViewTextCase{"OnlyBlankLines", "\r\n\r\n", "\r\n\r\n"},
        ViewTextCase{"EightBitBytesUntouched", std::string("(\xB0 \xFF)\t\r\n", 8),
                     std::string("(\xB0 \xFF)\t\r\n", 8)}),
    [](const ::testing::TestParamInfo<ViewTextCase>& tc) { return std::string(tc.param.name); });

// Two ways a read can fail: no file of that name, and a directory standing where the file should
// be. Each must give a FileError whose path is exactly the one asked for, whose message contains
// that path, and whose reason is not empty.
TEST(ViewTextFailure, NamesTheFileAndTheReason) {
  TempDir dir;
  // The directory has a ".h" name like a template, so it fails for a reason other than absence.
  std::filesystem::create_directory(dir / "folder.h");
  for (const char* name : {"missing.h", "folder.h"}) {
    SCOPED_TRACE(name);
    try {
      ReadViewText(dir / name);
      // ADD_FAILURE rather than FAIL, so the loop goes on to check the second name even when the
      // first gave no error.
      ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), dir / name);
      EXPECT_NE(std::string(error.what()).find((dir / name).string()), std::string::npos) << error.what();
      EXPECT_FALSE(error.reason().empty());
    }
  }
}

// --- The template viewer's load step -------------------------------------

struct FormatCase {
  // The format to load, the caption it must show, and the names of the header and footer files it
  // must read.
  ControllerFormat format;
  const char* caption;
  const char* header;
  const char* footer;
};

class TemplateViewOfFormat : public ::testing::TestWithParam<FormatCase> {};

// Every format's templates are present, each holding the line "from <its own name>", so reading
// another format's file, the user-defined ones included, shows up as the wrong line.
TEST_P(TemplateViewOfFormat, ReadsThatFormatsOwnTemplates) {
  TempDir app;
  for (const char* name : {"kavrel.h", "kavrel.f", "fanuc.h", "fanuc.f", "mitsubishi.h", "mitsubishi.f",
                           "siemens.h", "siemens.f", "userdef.h", "userdef.f"}) {
    WriteLines(app / name, {std::string("from ") + name});
  }
  // The templates are read from the given application folder, here the temporary one.
  const TemplateView view = LoadTemplateView(GetParam().format, app.path());
  ASSERT_TRUE(view.caption.has_value());
  EXPECT_EQ(*view.caption, GetParam().caption);
  EXPECT_EQ(view.header.text, CrLf({std::string("from ") + GetParam().header}));
  EXPECT_EQ(view.footer.text, CrLf({std::string("from ") + GetParam().footer}));
  // A read that succeeded leaves no failure on either box.
  EXPECT_TRUE(view.header.ok());
  EXPECT_TRUE(view.footer.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TemplateViewOfFormat,
    ::testing::Values(FormatCase{ControllerFormat::Kavrel, "Kavrel Format", "kavrel.h", "kavrel.f"},
                      FormatCase{ControllerFormat::Fanuc, "Fanuc Format", "fanuc.h", "fanuc.f"},
                      FormatCase{ControllerFormat::Mitsubishi, "Mitsubishi Format", "mitsubishi.h",
                                 "mitsubishi.f"},
                      FormatCase{ControllerFormat::Siemens, "Siemens Format", "siemens.h", "siemens.f"}));

// The header has a "==" annotation line and no terminator after its last line: the annotation is
// kept as text and the last line gains CR LF, as ReadViewText does.
TEST(TemplateView, KeepsAnnotationLinesAndEndsWithALineBreak) {
  TempDir app;
  WriteBytes(app / "fanuc.h", "O1000\r\n== the next line takes the tool length\r\nG43 Z H01");
  WriteLines(app / "fanuc.f", {"M30"});
  const TemplateView view = LoadTemplateView(ControllerFormat::Fanuc, app.path());
  EXPECT_EQ(view.header.text, "O1000\r\n== the next line takes the tool length\r\nG43 Z H01\r\n");
}

// An empty footer gives empty text and still counts as read; the header is unaffected by it.
TEST(TemplateView, EmptyTemplateGivesAnEmptyBoxAndTheOtherIsStillFilled) {
  TempDir app;
  WriteLines(app / "siemens.h", {"M10"});
  WriteBytes(app / "siemens.f", "");
  const TemplateView view = LoadTemplateView(ControllerFormat::Siemens, app.path());
  EXPECT_EQ(view.header.text, CrLf({"M10"}));
  EXPECT_EQ(view.footer.text, "");
  EXPECT_TRUE(view.footer.ok());
}

// Only the footer exists. The header's failure must name the missing header's full path and carry
// the "No such file" reason, its text stays empty, and the footer is still shown.
TEST(TemplateView, MissingTemplateIsNamedWithItsReasonAndTheOtherIsStillShown) {
  TempDir app;
  WriteLines(app / "kavrel.f", {"M30"});
  const TemplateView view = LoadTemplateView(ControllerFormat::Kavrel, app.path());
  ASSERT_FALSE(view.header.ok());
  EXPECT_NE(view.header.failure->find((app / "kavrel.h").string()), std::string::npos) << *view.header.failure;
  EXPECT_NE(view.header.failure->find("No such file"), std::string::npos) << *view.header.failure;
  EXPECT_EQ(view.header.text, "");
  EXPECT_EQ(view.footer.text, CrLf({"M30"}));
}

// The user-defined format has no caption, and its files are present but never read.
TEST(TemplateView, UserDefineHasNoCaptionAndReadsNothing) {
  TempDir app;
  WriteLines(app / "userdef.h", {"never shown"});
  WriteLines(app / "userdef.f", {"never shown"});
  const TemplateView view = LoadTemplateView(ControllerFormat::UserDefine, app.path());
  EXPECT_FALSE(view.caption.has_value());
  EXPECT_EQ(view.header.text, "");
  EXPECT_EQ(view.footer.text, "");
  EXPECT_TRUE(view.header.ok());  // no file was opened, so nothing failed
  EXPECT_TRUE(view.footer.ok());
}

// A separator left at the end of the application folder must not change which templates are read.
TEST(TemplateView, AppFolderEndingInASeparatorStillNamesTheTemplate) {
  TempDir app;
  WriteLines(app / "fanuc.h", {"O1000"});
  WriteLines(app / "fanuc.f", {"M30"});
  const TemplateView view = LoadTemplateView(ControllerFormat::Fanuc, app.path().string() + "/");
  EXPECT_EQ(view.header.text, CrLf({"O1000"}));
  EXPECT_EQ(view.footer.text, CrLf({"M30"}));
}

// --- The input and output viewer's choice of programs --------------------

struct ChoiceCase {
  const char* name;
  // Each entry is a file name and a flag; the cases use the flag to mark which entries are
  // selected.
  std::vector<Entry> inputs;
  std::vector<Entry> outputs;
  const char* shownInput;   // nullptr: no input to show
  const char* shownOutput;  // nullptr: no output to show
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class InputOutputChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Every file holds its own name, so the box shows which file was chosen.
TEST_P(InputOutputChoice, ShowsTheSelectedProgramUnderTheOneItWasMadeFrom) {
  TempDir in, out;
  for (const Entry& e : GetParam().inputs) WriteLines(in / e.name, {e.name});
  for (const Entry& e : GetParam().outputs) WriteLines(out / e.name, {e.name});
  // Unlike the choice below, this reads both chosen files, each of which holds its own name.
  const InputOutputView view =
      LoadInputOutputView(in.path(), GetParam().inputs, out.path(), GetParam().outputs);
  // With nothing to show on a side, its failure must name that side's folder; only the input box
  // is also required to be empty.
  if (GetParam().shownInput) {
    EXPECT_TRUE(view.input.ok());
    EXPECT_EQ(view.input.path, in / GetParam().shownInput);
    EXPECT_EQ(view.input.text, CrLf({GetParam().shownInput}));
  } else {
    ASSERT_FALSE(view.input.ok());
    EXPECT_NE(view.input.failure->find(in.path().string()), std::string::npos) << *view.input.failure;
    EXPECT_EQ(view.input.text, "");
  }
  if (GetParam().shownOutput) {
    EXPECT_TRUE(view.output.ok());
    EXPECT_EQ(view.output.path, out / GetParam().shownOutput);
    EXPECT_EQ(view.output.text, CrLf({GetParam().shownOutput}));
  } else {
    ASSERT_FALSE(view.output.ok());
    EXPECT_NE(view.output.failure->find(out.path().string()), std::string::npos) << *view.output.failure;
  }
  // The viewer that reads as it shows chooses the same two programs.
  const ChosenPrograms chosen =
      ChooseInputOutputPrograms(in.path(), GetParam().inputs, out.path(), GetParam().outputs);
  // Paths and failures are compared exactly, so choosing without opening and choosing while
  // loading must follow one rule.
  EXPECT_EQ(chosen.input.path, view.input.path);
  EXPECT_EQ(chosen.input.failure, view.input.failure);
  EXPECT_EQ(chosen.output.path, view.output.path);
  EXPECT_EQ(chosen.output.failure, view.output.failure);
}

// The output shown is the first selected in list order (B.ncd, not C.ncd), or the first output
// when none is selected. The input shown is the first whose stem equals the output's,
// case-sensitive but with any extension (PART.TAP for PART.ncd, never part.tap), else the first
// input; the input list's own selection is not used (Q.ncd shows X.tap, not the selected Y.tap).
// An empty list leaves its side with a failure.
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

// Neither list's file exists, yet both are chosen without failure: the choice only joins folder
// and name and never looks at the disk.
TEST(InputOutputView, ChoosingOpensNothing) {
  TempDir in, out;  // both lists name files that are not there
  const ChosenPrograms chosen = ChooseInputOutputPrograms(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  EXPECT_EQ(chosen.input.path, in / "A.tap");
  EXPECT_EQ(chosen.output.path, out / "A.ncd");
  EXPECT_FALSE(chosen.input.failure);
  EXPECT_FALSE(chosen.output.failure);
  // The input folder serves here as the application folder; the template paths are only joined, so
  // no file has to exist.
  const TemplateFiles templates = ChooseTemplateFiles(ControllerFormat::Siemens, in.path());
  EXPECT_EQ(templates.caption, "Siemens Format");
  EXPECT_EQ(templates.header, in / "siemens.h");
  EXPECT_EQ(templates.footer, in / "siemens.f");
  EXPECT_FALSE(ChooseTemplateFiles(ControllerFormat::UserDefine, in.path()).header);
}

// The input file exists and the output does not: the output's failure names the missing file's
// full path while the input box is filled.
TEST(InputOutputView, VanishedProgramIsNamedAndTheOtherBoxStillFilled) {
  TempDir in, out;
  WriteLines(in / "A.tap", {"G1 X10."});
  const InputOutputView view = LoadInputOutputView(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  EXPECT_EQ(view.input.text, CrLf({"G1 X10."}));
  ASSERT_FALSE(view.output.ok());
  EXPECT_NE(view.output.failure->find((out / "A.ncd").string()), std::string::npos) << *view.output.failure;
}

}  // namespace
}  // namespace trelvane

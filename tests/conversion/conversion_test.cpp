// Whole conversion runs on real folders, watched through a recording window.

#include "conversion/conversion.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/open_file.h"
#include "gcode/gcode_rules.h"
#include "shop/conversion_refused.h"
#include "tests/support/flock_switch.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

// Records every call a run makes of its window, in order, as short strings.
class RecordingWindow : public RunWindow {
 public:
  // Each call is stored in the order the run makes it, so tests can compare the whole vector with
  // an expected list. Any call added, dropped or reordered in the run changes that comparison.
  std::vector<std::string> calls;
  std::function<void()> onEvents;  // runs inside DoEvents, as the window's events would
  std::function<void()> onProgram;  // runs as each program starts, where the bar is shown

  // "bar+" is recorded before onProgram runs, so a hook sees its own program's start already in
  // the record. Tests count these calls to tell which program of a batch is starting. A run that
  // refuses a program before opening it records none.
  void ShowProgressBar() override {
    calls.push_back("bar+");
    if (onProgram) onProgram();
  }
  void HideProgressBar() override { calls.push_back("bar-"); }
  void SetProgressMinimum(int v) override { calls.push_back("min " + std::to_string(v)); }
  void SetProgressMaximum(int v) override { calls.push_back("max " + std::to_string(v)); }
  void SetProgressValue(int v) override { calls.push_back("value " + std::to_string(v)); }
  void ShowStatusLabel() override { calls.push_back("label+"); }
  void HideStatusLabel() override { calls.push_back("label-"); }
  void SetStatus(const std::string& name) override { calls.push_back("status " + name); }
  // In the progress test, the run makes one DoEvents per input line and none for template lines.
  // The cancel and template-save tests rely on that count to place their hooks inside a given
  // program's body.
  void DoEvents() override {
    calls.push_back("events");
    if (onEvents) onEvents();
  }
};

// An app folder with every template, an input folder and an output folder.
class ConversionRunTest : public ::testing::Test {
 protected:
  // For every format, the header holds a note line, "%", "O0001", "G43 Z H01" and "M03 S", and the
  // footer holds "M30", a note and "%". The first test shows what a run makes of them: note lines
  // vanish, "G43 Z H01" takes the program's Z as "Z50.0", and "M03 S" takes its S1000.
  void SetUp() override {
    std::filesystem::create_directories(app / "");
    std::filesystem::create_directories(in / "");
    std::filesystem::create_directories(out / "");
    for (ControllerFormat format : kAllFormats) {
      WriteLines(app / std::string(HeaderTemplateName(format)), {"== note", "%", "O0001", "G43 Z H01", "M03 S"});
      WriteLines(app / std::string(FooterTemplateName(format)), {"M30", "== note", "%"});
    }
  }

  // The settings are given in the order format, model name, template folder, output folder. Tests
  // then change single fields of request.settings, such as outputFolder, lockPolicy, checkOnly or
  // findingPolicy.
  ConversionRequest Request(ControllerFormat format, std::vector<Entry> entries, std::string model = "") {
    return {in, std::move(entries), {format, std::move(model), app, out}};
  }

  // root must stay declared before app, in and out. Their initialisers read it, and members are
  // initialised in declaration order, so moving it down would build paths from a TempDir not yet
  // made.
  TempDir root;
  std::filesystem::path app = root / "app";
  std::filesystem::path in = root / "in";
  std::filesystem::path out = root / "out";
};

// The body loses the program's "%", ":0001", comment and end lines. It also loses its G90, its G43
// line and its S and M3 words, which the header now carries. Some lines are left with a trailing
// space, such as "G0 Z50. " and "G97 ".
TEST_F(ConversionRunTest, ConvertsSelectedEntriesInListOrderIntoHeaderBodyAndFooter) {
  const Lines program = {"%", ":0001", "( FACE )", "G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3",
                         "G1 Z-1. F100", "X10.", "M30", "%"};
  WriteLines(in / "A.tap", program);
  WriteLines(in / "B.tap", program);
  WriteLines(in / "C.TAP", program);
  RecordingWindow window;
  // B.tap is listed but not selected, so it is neither read nor written. C.TAP checks that the
  // output name ignores the case of the input's extension.
  RunResult result = ConversionRun(
      Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", false}, {"C.TAP", true}}), window);

  EXPECT_TRUE(result.ok());
  // Only selected entries are converted, and in the order of the entry list, not the order of the
  // folder listing.
  EXPECT_EQ(result.converted, (Lines{"A.tap", "C.TAP"}));
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd", "C.ncd"}));  // capitals in the extension: still .ncd
  const std::string expected = CrLf({"%", "O0001", "G43 Z50.0 H01", "M03 S1000",  // header
                                     "G0 Z50. ", "G97 ", "G1 Z-1. F100", "X10.",  // body
                                     "M30", "%"});                                // footer
  EXPECT_EQ(ReadBytes(out / "A.ncd"), expected);
  EXPECT_EQ(ReadBytes(out / "C.ncd"), expected);
  EXPECT_EQ(CompletionMessage(result), "Successfully Convert");
  // Hiding the bar is the run's last window call even after programs have been converted.
  EXPECT_EQ(window.calls.back(), "bar-");
}

// kavrel.h is replaced with two lines, so the header is "O0001", with the name comment appended,
// followed by the G43 line. That line takes Z from "G0 G90 Z5." and writes it as "Z5.0".
TEST_F(ConversionRunTest, KavrelWritesModelNameAndUserDefineOnlyTheBody) {
  WriteLines(app / "kavrel.h", {"O0001", "G43 H1 Z"});
  WriteLines(in / "P1.tap", {"G0 G90 Z5.", "G1 X1. S1000", "M30"});
  RecordingWindow window;
  // The comment is the model name, a dash and the output file name, here "VMC-2-P1.ncd". The
  // program's own "M30" is dropped and the footer supplies "M30" and "%".
  ConversionRun(Request(ControllerFormat::Kavrel, {{"P1.tap", true}}, "VMC-2"), window);
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"O0001( VMC-2-P1.ncd )", "G43 H1 Z5.0", "G1 X1. S1000",
                                             "G1 X1. S1000", "M30", "%"}));

  // The second run replaces the Kavrel output of the same name. UserDefine writes no header or
  // footer and drops the G0 G90 line and "M30", leaving one body line.
  ConversionRun(Request(ControllerFormat::UserDefine, {{"P1.tap", true}}, "VMC-2"), window);
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"G1 X1. S1000"}));
}

TEST_F(ConversionRunTest, ProgressFollowsTheLineCountOfTemplatesAndInput) {
  WriteLines(app / "siemens.h", Lines(10, "== note"));  // annotation lines still count
  WriteLines(app / "siemens.f", Lines(5, "M30"));
  WriteLines(in / "P.tap", Lines(100, "X1."));
  WriteBytes(in / "E.tap", "");
  RecordingWindow window;
  // P.tap is listed twice to show that a repeated entry is converted again, with its progress
  // restarted.
  ConversionRun(Request(ControllerFormat::Siemens, {{"P.tap", true}, {"E.tap", true}, {"P.tap", true}}), window);

  // Each program sets the value to 1 before setting minimum and maximum. It then advances the
  // value by one per input line, from 2 up to 101 for 100 lines.
  std::vector<std::string> expected = {"bar+", "value 1", "min 1", "max 116"};
  for (int step = 2; step <= 101; ++step) {
    expected.insert(expected.end(), {"events", "label+", "status P.tap",
                                      "value " + std::to_string(step)});
  }
  expected.insert(expected.end(), {"bar+", "value 1", "min 1", "max 16"});  // empty input: no body calls
  expected.insert(expected.end(), {"bar+", "value 1", "min 1", "max 116"});  // count starts again at 1
  for (int step = 2; step <= 101; ++step) {
    expected.insert(expected.end(), {"events", "label+", "status P.tap",
                                      "value " + std::to_string(step)});
  }
  // The label and bar are hidden only once, after the last program, with the status set to an
  // empty name between them. Between programs the bar is only shown again.
  expected.insert(expected.end(), {"label-", "status ", "bar-"});
  EXPECT_EQ(window.calls, expected);
}

// UserDefine counts no template lines, so 3 input lines give a maximum of 3 + 1 = 4. The last
// value reaches 4, exactly full.
TEST_F(ConversionRunTest, UserDefineProgressEndsExactlyFull) {
  WriteLines(in / "P.tap", Lines(3, "X1."));
  RecordingWindow window;
  ConversionRun(Request(ControllerFormat::UserDefine, {{"P.tap", true}}), window);
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "max 4"), window.calls.end());
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "value 4"), window.calls.end());
}

// With nothing selected, the bar is never shown, yet the three closing calls still come. No output
// file appears.
TEST_F(ConversionRunTest, NothingSelectedReadsAndWritesNothingAndSucceeds) {
  WriteLines(in / "A.tap", {"X1."});
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", false}}), window);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(window.calls, (Lines{"label-", "status ", "bar-"}));
  EXPECT_EQ(CompletionMessage(result), "Successfully Convert");
  EXPECT_TRUE(FileNames(out).empty());
}

// With both folders the same, the input keeps its bytes and the only new file is the .ncd beside
// it.
TEST_F(ConversionRunTest, InputAndOutputInOneFolderLeavesTheInputUntouched) {
  WriteLines(in / "A.tap", {"G1 X1.", "M30"});
  RecordingWindow window;
  ConversionRequest request = Request(ControllerFormat::Kavrel, {{"A.tap", true}});
  request.settings.outputFolder = in;
  EXPECT_TRUE(ConversionRun(request, window).ok());
  EXPECT_EQ(ReadBytes(in / "A.tap"), CrLf({"G1 X1.", "M30"}));
  EXPECT_EQ(FileNames(in), (Lines{"A.ncd", "A.tap"}));
}

// What must hold after any failure: the run went on with the others, the
// message names the failed program and why, earlier outputs keep their bytes
// and no temporary file is left behind.
struct FailureCase {
  // The name is also the generated test name, so it must use only letters, digits and underscores.
  const char* name;
  // Runs after BAD.tap, GOOD.tap and an old BAD.ncd are written and before the run starts. It
  // damages only what belongs to BAD.
  std::function<void(const std::filesystem::path& app, const std::filesystem::path& in,
                     const std::filesystem::path& out)> breakIt;
  // A substring looked for in the failure reason. For the first case it is the system's error text
  // for a missing file.
  const char* reasonMentions;
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Mixing the fixture with the parameter gives each case freshly made folders and templates.
class ConversionFailure : public ConversionRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConversionFailure, FailsThatProgramOnlyAndKeepsItsOldOutput) {
  WriteLines(in / "BAD.tap", {"G1 X1."});
  WriteLines(in / "GOOD.tap", {"G1 X2."});
  WriteBytes(out / "BAD.ncd", "old program\r\n");
  GetParam().breakIt(app, in, out);
  RecordingWindow window;
  RunResult result =
      ConversionRun(Request(ControllerFormat::Fanuc, {{"BAD.tap", true}, {"GOOD.tap", true}}), window);

  // ASSERT rather than EXPECT, so failures[0] is never read from an empty list.
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "BAD.tap");
  EXPECT_NE(result.failures[0].reason.find(GetParam().reasonMentions), std::string::npos)
      << result.failures[0].reason;
  // One program failing does not stop the batch: GOOD.tap, listed after BAD.tap, is still
  // converted.
  EXPECT_EQ(result.converted, (Lines{"GOOD.tap"}));
  const std::string message = CompletionMessage(result);
  // Each failure appears in the message as its entry name followed by ": " and the reason.
  EXPECT_NE(message.find("BAD.tap: "), std::string::npos) << message;
  EXPECT_EQ(message.find("Successfully Convert"), std::string::npos);
  // Checked only when BAD.ncd is still a regular file, since a case may have put a folder at that
  // name.
  if (std::filesystem::is_regular_file(out / "BAD.ncd")) {
    EXPECT_EQ(ReadBytes(out / "BAD.ncd"), "old program\r\n");
  }
  // Only the two program outputs may exist, so any temporary file a failed or finished write left
  // behind fails the test under its own name.
  for (const std::string& name : FileNames(out)) {
    EXPECT_TRUE(name == "BAD.ncd" || name == "GOOD.ncd") << "left behind: " << name;
  }
}

// Each case breaks BAD in one way and names a word its reason must hold.
const std::vector<FailureCase> kConversionFailureCases = {
        FailureCase{"InputVanished", [](auto&, auto& in, auto&) { std::filesystem::remove(in / "BAD.tap"); },
                    "No such file or directory"},
        FailureCase{"InputIsAFolder",
                    [](auto&, auto& in, auto&) {
                      // The input file is removed first so a folder can be made under the same
                      // name.
                      std::filesystem::remove(in / "BAD.tap");
                      std::filesystem::create_directory(in / "BAD.tap");
                    },
                    "folder"},
#ifndef _WIN32  // no FIFOs on Windows
        FailureCase{"InputIsAFifo",
                    [](auto&, auto& in, auto&) {
                      // The file is removed so mkfifo can create a named pipe at that path. The
                      // run must refuse it as not a regular file rather than block reading it.
                      std::filesystem::remove(in / "BAD.tap");
                      ::mkfifo((in / "BAD.tap").c_str(), 0600);
                    },
                    "not a regular file"},
#endif
        FailureCase{"OutputNameTakenByAFolder",
                    [](auto&, auto&, auto& out) {
                      // The old output is removed and a folder takes its name, so the write itself
                      // is what fails.
                      std::filesystem::remove(out / "BAD.ncd");
                      std::filesystem::create_directory(out / "BAD.ncd");
                    },
                    "folder"},
};

// The third argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionFailure, ::testing::ValuesIn(kConversionFailureCases),
    [](const ::testing::TestParamInfo<FailureCase>& tc) { return std::string(tc.param.name); });

// Kavrel writes the model name and the program's name between the
// parentheses of its program-number comment: a text that would end the
// comment early (the rest of the line would run as G-code), nest a comment
// or break the block fails that program, naming what it holds, before
// anything is written. A format that writes no name converts it.
struct CommentTextCase {
  const char* name;
  // Passed as the model name, which Kavrel writes inside its program-number comment.
  std::string model;
  // The input file's name; its stem plus ".ncd" names the output, so a name with parentheses puts
  // them in the comment too.
  std::string entry;
  // A substring the reason must hold, naming which text held which character.
  const char* reasonMentions;
};

void PrintTo(const CommentTextCase& c, std::ostream* os) { *os << c.name; }

// Each case gets the fixture's fresh folders and templates.
class KavrelCommentText : public ConversionRunTest, public ::testing::WithParamInterface<CommentTextCase> {};

TEST_P(KavrelCommentText, FailsThatProgramBeforeWritingAndOtherFormatsConvertIt) {
  const CommentTextCase& c = GetParam();
  const std::string stem(Stem(c.entry));
  WriteLines(in / c.entry, {"G1 X1."});
  // The old bytes prove the refusal came before anything was written over this output.
  WriteBytes(out / (stem + ".ncd"), "old program\r\n");
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Kavrel, {{c.entry, true}}, c.model), window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find(c.reasonMentions), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(ReadBytes(out / (stem + ".ncd")), "old program\r\n");
  EXPECT_EQ(FileNames(out), (Lines{stem + ".ncd"}));
  // No "bar+" in the record means the program was refused before it was opened.
  EXPECT_EQ(std::find(window.calls.begin(), window.calls.end(), "bar+"), window.calls.end())
      << "refused before the program was opened";

  // The same entry and model under Fanuc succeed, because Fanuc writes no name into a comment. The
  // window is reused, so its calls go on accumulating.
  result = ConversionRun(Request(ControllerFormat::Fanuc, {{c.entry, true}}, c.model), window);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(ReadBytes(out / (stem + ".ncd")), CrLf({"%", "O0001", "G1 X1.", "M30", "%"}));
}

// A lone byte with no UTF-8 sequence around it is reported by the code point of the same value.
// For example, 0x85 is reported as U+0085 and 0x9B in a name as U+009B.
const std::vector<CommentTextCase> kKavrelCommentTextCases = {
        CommentTextCase{"ModelEndsTheComment", "A) G0 Z-50. (", "P.tap", "the model name holds \")\""},
        CommentTextCase{"ModelNestsAComment", "bracket (rev B", "P.tap", "the model name holds \"(\""},
        CommentTextCase{"ModelWithATab", "A\tB", "P.tap", "the model name holds the control character U+0009"},
        // C1 controls: in UTF-8, and as a byte outside any UTF-8 sequence (a
        // bare NEL, a line break to some controllers).
        CommentTextCase{"ModelWithAUtf8C1", "A\xc2\x9b" "B", "P.tap", "the model name holds the control character U+009B"},
        CommentTextCase{"ModelWithAStrayNel", "A\x85" "B", "P.tap", "U+0085 (next line"},
        CommentTextCase{"ModelWithDel", "A\x7f", "P.tap", "U+007F"},
        CommentTextCase{"NameEndsTheComment", "", "x) G0 Z-50. (.tap", "its name holds \")\""},
        CommentTextCase{"NameNestsAComment", "VMC-1", "bracket (rev B).tap", "its name holds \"(\""},
#ifndef _WIN32  // Windows refuses control characters in names before any format sees them
        CommentTextCase{"NameWithALineBreak", "", "new\nline.tap", "its name holds the control character U+000A"},
        CommentTextCase{"NameWithAStrayC1Byte", "", "A\x9b" "B.tap", "its name holds the control character U+009B"},
#endif
};

// Names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Texts, KavrelCommentText, ::testing::ValuesIn(kKavrelCommentTextCases),
    [](const ::testing::TestParamInfo<CommentTextCase>& tc) { return std::string(tc.param.name); });

// With the Mitsubishi footer removed, the one program fails naming that template. Its old output
// keeps its bytes and no other file is written.
TEST_F(ConversionRunTest, MissingTemplateFailsEveryProgramNamingTheTemplate) {
  std::filesystem::remove(app / "mitsubishi.f");
  WriteLines(in / "A.tap", {"G1 X1."});
  WriteBytes(out / "A.ncd", "old\r\n");
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Mitsubishi, {{"A.tap", true}}), window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find("mitsubishi.f"), std::string::npos);
  EXPECT_EQ(ReadBytes(out / "A.ncd"), "old\r\n");
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd"}));
}

// The output folder does not exist, so the reason must name its path.
TEST_F(ConversionRunTest, MissingOutputFolderFailsNamingTheOutput) {
  WriteLines(in / "A.tap", {"G1 X1."});
  RecordingWindow window;
  ConversionRequest request = Request(ControllerFormat::Fanuc, {{"A.tap", true}});
  request.settings.outputFolder = root / "nowhere";
  RunResult result = ConversionRun(request, window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find("nowhere"), std::string::npos) << result.failures[0].reason;
}

// A has 50 lines, so the 60th DoEvents falls on B's tenth line, after A's output is complete.
TEST_F(ConversionRunTest, CancelledRunLeavesFinishedProgramsAndNothingOfTheOneInProgress) {
  WriteLines(in / "A.tap", Lines(50, "X1."));
  WriteLines(in / "B.tap", Lines(50, "X2."));
  WriteBytes(out / "B.ncd", "old B\r\n");
  CancelToken cancel;
  RecordingWindow window;
  // Counts DoEvents across the whole batch, not per program.
  int events = 0;
  window.onEvents = [&] {
    if (++events == 60) cancel.Request();  // ten lines into B
  };
  RunResult result =
      ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", true}}), window, cancel);
  // A cancelled run still lists what it finished. B's old output keeps its bytes and no partial or
  // temporary file remains, since only two names are in the folder.
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.converted, (Lines{"A.tap"}));
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd", "B.ncd"}));
  EXPECT_EQ(ReadBytes(out / "B.ncd"), "old B\r\n");
  EXPECT_EQ(window.calls.back(), "bar-");  // the indicators are hidden all the same
}

// The run checks that a template is unchanged after the body is converted. A program whose
// template changed mid-conversion fails, and later programs read the new template.
TEST_F(ConversionRunTest, TemplateSavedDuringAProgramFailsItAndTakesEffectForTheNext) {
  WriteLines(in / "A.tap", {"X1."});
  WriteLines(in / "B.tap", {"X2."});
  WriteLines(app / "fanuc.h", {"FIRST"});
  WriteBytes(out / "A.ncd", "old A\r\n");
  RecordingWindow window;
  // The flag makes the rewrite happen once, at A's only body line, and not again when B's line
  // calls DoEvents.
  bool saved = false;
  window.onEvents = [&] {
    if (!saved) WriteLines(app / "fanuc.h", {"SECOND", "M08"});  // saved while A's body is converted
    saved = true;
  };
  RunResult result = ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", true}}), window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "A.tap");
  EXPECT_NE(result.failures[0].reason.find("fanuc.h"), std::string::npos) << result.failures[0].reason;
  EXPECT_NE(result.failures[0].reason.find("changed while being converted"), std::string::npos);
  EXPECT_EQ(ReadBytes(out / "A.ncd"), "old A\r\n");
  // B gets the newly saved header, its own body, and the footer written in SetUp, with the note
  // line dropped.
  EXPECT_EQ(ReadBytes(out / "B.ncd"), CrLf({"SECOND", "M08", "X2.", "M30", "%"}));
}

// An output folder on a share without locks: the run warns once and writes,
// or, refusing to go on without the lock, writes nothing.
#ifndef _WIN32  // flock fails only through the POSIX test shim; folder_lock_test has Windows' own case
struct UnlockedOutputCase {
  // The case name, used for printing and for the generated test name.
  const char* name;
  // Whether a run goes on with a warning or refuses when the output folder cannot be locked.
  LockPolicy policy;
  // The entries the run must report as converted; empty when the run refuses.
  Lines converted;
  const char* message;  // CompletionMessage, with OUT for the output folder
};

void PrintTo(const UnlockedOutputCase& c, std::ostream* os) { *os << c.name; }

class UnlockedOutput : public ConversionRunTest, public ::testing::WithParamInterface<UnlockedOutputCase> {};

// The same program as the first test, so any message beyond the lock text would show up as a
// difference.
TEST_P(UnlockedOutput, IsSaidInTheClosingMessage) {
  const UnlockedOutputCase& c = GetParam();
  const Lines program = {"%", ":0001", "( FACE )", "G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3",
                         "G1 Z-1. F100", "X10.", "M30", "%"};  // nothing for the checks to find
  WriteLines(in / "A.tap", program);
  WriteLines(in / "B.tap", program);
  ConversionRequest request = Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", true}});
  request.settings.lockPolicy = c.policy;
  RecordingWindow window;
  // Kept alive for the whole test, so every lock attempt during the run fails with ENOLCK. The
  // messages give ENOLCK as "No locks available".
  const test_support::FlockFailure share(ENOLCK);

  RunResult result = ConversionRun(request, window);

  EXPECT_EQ(result.converted, c.converted);
  std::string message = c.message;
  // Replaces every "OUT" in the expected text with the actual output folder path before comparing.
  for (std::size_t at; (at = message.find("OUT")) != std::string::npos;) message.replace(at, 3, out.string());
  EXPECT_EQ(CompletionMessage(result), message);
  // A refused run leaves the output folder empty; one that goes on writes both programs.
  EXPECT_EQ(FileNames(out), c.converted.empty() ? Lines{} : (Lines{"A.ncd", "B.ncd"}));
}

// With a warning, the text follows the success line once for the whole run. A refusal fails each
// program with the same reason, counted as 2 of 2.
INSTANTIATE_TEST_SUITE_P(
    Lock, UnlockedOutput,
    ::testing::Values(
        UnlockedOutputCase{"GoesOnWithAWarning", LockPolicy::kGoOnWithWarning, {"A.tap", "B.tap"},
                           "Successfully Convert\n\nWarning: the folder \"OUT\" could not be locked (No locks "
                           "available); its programs were replaced without the lock, so a Convert or Modify writing "
                           "there at the same time may have lost its work or this one's"},
        UnlockedOutputCase{"Refused", LockPolicy::kRefuse, {},
                           "Could not convert 2 of 2 programs:\nA.tap: the folder \"OUT\" could not "
                           "be locked (No locks available), and without the lock a Convert or Modify writing there "
                           "at the same time could interleave with this one; nothing was written; its old output is "
                           "untouched\nB.tap: the folder \"OUT\" could not be locked (No locks available), and "
                           "without the lock a Convert or Modify writing there at the same time could interleave "
                           "with this one; nothing was written; its old output is untouched"}),
    [](const ::testing::TestParamInfo<UnlockedOutputCase>& tc) { return std::string(tc.param.name); });
#endif

// The run is blocked waiting for the output folder's lock when the stop arrives. It must give up
// without writing, not write once the lock is freed.
TEST_F(ConversionRunTest, AStopWhileWaitingForTheOutputFolderWritesNothing) {
  WriteLines(in / "A.tap", {"X1."});
  WriteBytes(out / "A.ncd", "old A\r\n");
  // std::optional lets the test release the lock at a chosen moment with reset() instead of at the
  // end of scope.
  std::optional<FolderLock> modify(std::in_place, out);  // another command replaces programs there
  CancelToken stop;
  RunResult result;
  // The run goes on its own thread because it blocks on the lock the test holds.
  std::thread run(
      [&] { result = ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", true}}), NoWindow(), stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // to be at the lock by then
  stop.Request();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a stop ignored would still be waiting
  // Releasing the lock lets a run that ignored the stop go on. It would then write A.ncd and fail
  // the byte check below, rather than hang the join.
  modify.reset();
  // Joined before result is read, so the thread's write to result is complete and visible.
  run.join();
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.converted, Lines{});
  EXPECT_EQ(ReadBytes(out / "A.ncd"), "old A\r\n");
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd"}));
}

// An editor or a copy that empties a template before it writes the new one,
// caught in that moment by a program of a batch: that program fails naming
// the template, whether the batch converts, converts strictly or only
// checks; its old output stays, and the next program, once the save is done,
// gets the whole template.
struct EmptiedTemplateCase {
  // The case name, used for printing and for the generated test name.
  const char* name;
  // The format whose template is emptied and restored during the batch.
  ControllerFormat format;
  bool header;  // the header template, or the footer template
};

void PrintTo(const EmptiedTemplateCase& c, std::ostream* os) { *os << c.name; }

class TemplateCaughtEmpty : public ConversionRunTest, public ::testing::WithParamInterface<EmptiedTemplateCase> {};

// The template is emptied as B starts and restored before C. B must fail naming the template while
// A and C come out as in an undisturbed run.
TEST_P(TemplateCaughtEmpty, FailsThatProgramOfTheBatchInEveryMode) {
  const EmptiedTemplateCase& c = GetParam();
  // The path of the one template this case empties: the header or the footer of c.format.
  const std::filesystem::path saved =
      app / std::string(c.header ? HeaderTemplateName(c.format) : FooterTemplateName(c.format));
  // Three programs so that one is converted before the emptying, one during it and one after the
  // restore.
  const std::vector<Entry> batch = {{"A.tap", true}, {"B.tap", true}, {"C.tap", true}};
  for (const Entry& entry : batch) {
    // Each program carries its own X word, from the first letter of its name, so the outputs
    // differ from one another.
    WriteLines(in / entry.name, {"G0 G90 Z5.", "G97 S1000 M3", "X" + entry.name.substr(0, 1) + ".", "M30"});
  }
  RecordingWindow window;
  // An undisturbed run first records the whole outputs of A and C, and the template's bytes, to
  // compare against later.
  ASSERT_TRUE(ConversionRun(Request(c.format, batch), window).ok());
  const std::string wholeA = ReadBytes(out / "A.ncd");
  const std::string wholeC = ReadBytes(out / "C.ncd");
  const std::string bytes = ReadBytes(saved);

  // checkOnly runs the checks without writing. kRefuse makes findings fail a program, while
  // kReport only reports them.
  struct Mode {
    const char* name;
    bool checkOnly;
    FindingPolicy policy;
  };
  // The three modes are a plain convert, a strict convert, and a check.
  for (const Mode& mode : {Mode{"convert", false, FindingPolicy::kReport},
                           Mode{"strict", false, FindingPolicy::kRefuse}, Mode{"check", true, FindingPolicy::kReport}}) {
    SCOPED_TRACE(mode.name);
    // Outputs from the last mode are removed so the file list reflects this mode alone.
    for (const Entry& entry : batch) std::filesystem::remove(out / (entry.name.substr(0, 1) + ".ncd"));
    WriteBytes(out / "B.ncd", "old B\r\n");
    int programs = 0;
    // Fires at each "bar+", so the counter is the number of the program now starting.
    window.onProgram = [&] {
      ++programs;
      if (programs == 2) WriteBytes(saved, "");     // emptied as B starts
      if (programs == 3) WriteBytes(saved, bytes);  // written, before C
    };
    ConversionRequest request = Request(c.format, batch);
    request.settings.checkOnly = mode.checkOnly;
    request.settings.findingPolicy = mode.policy;
    RunResult result = ConversionRun(request, window);
    // Cleared so the window keeps no hook that refers to this iteration's counter once it goes out
    // of scope.
    window.onProgram = nullptr;

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].entryName, "B.tap");
    // The whole reason is compared, not a substring: the template's path and kind, and the
    // explanation of why emptied-during-a-run fails.
    EXPECT_EQ(result.failures[0].reason,
              "cannot use \"" + saved.string() + "\": the " + (c.header ? "header" : "footer") +
                  " template is empty, though it held lines for an earlier program of this run: an editor saving "
                  "it empties it first; nothing was written");
    EXPECT_EQ(result.converted, (Lines{"A.tap", "C.tap"}));
    EXPECT_EQ(ReadBytes(out / "B.ncd"), "old B\r\n");
    // A check writes nothing, so only the old B.ncd remains, though A and C are still counted as
    // converted.
    if (mode.checkOnly) {
      EXPECT_EQ(FileNames(out), Lines{"B.ncd"});
    } else {
      EXPECT_EQ(ReadBytes(out / "A.ncd"), wholeA);
      EXPECT_EQ(ReadBytes(out / "C.ncd"), wholeC);
      EXPECT_EQ(FileNames(out), (Lines{"A.ncd", "B.ncd", "C.ncd"}));
    }
  }
}

// Templates that are empty from the start do not fail a program; only a template emptied mid-run
// does. Both outputs hold just their body.
TEST_F(ConversionRunTest, ATemplateEmptyFromTheRunsStartIsTheWorkshopsAndAddsNothing) {
  WriteLines(in / "P.tap", {"X1.", "M30"});
  WriteLines(in / "Q.tap", {"X2.", "M30"});
  WriteBytes(app / "siemens.h", "");
  WriteBytes(app / "siemens.f", "");
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Siemens, {{"P.tap", true}, {"Q.tap", true}}), window);
  EXPECT_TRUE(result.ok()) << CompletionMessage(result);
  // The exact rules drop the program's "M30" (the "M3" pattern) as the
  // footer's to give.
  EXPECT_EQ(ReadBytes(out / "P.ncd"), CrLf({"X1."}));
  EXPECT_EQ(ReadBytes(out / "Q.ncd"), CrLf({"X2."}));
  // Said all the same, for each template of each program: a check or a
  // strict run never passes a program without its header or footer.
  ASSERT_EQ(result.findings.listed().size(), 2u);
  for (const ProgramFindings& program : result.findings.listed()) {
    ASSERT_EQ(program.kept.size(), 2u) << program.entryName;
    for (const Finding& finding : program.kept) {
      EXPECT_EQ(finding.kind, FindingKind::kEmptyTemplate);
      EXPECT_NE(FindingText(finding).find("siemens."), std::string::npos) << FindingText(finding);
    }
  }
}

// The same empty template that a plain run reports fails the program under kRefuse, and the old
// output stays.
TEST_F(ConversionRunTest, AStrictRunLeavesTheOldOutputWhenATemplateIsEmpty) {
  WriteLines(in / "P.tap", {"X1."});
  WriteBytes(out / "P.ncd", "old P\r\n");
  WriteBytes(app / "fanuc.f", "");
  ConversionRequest request = Request(ControllerFormat::Fanuc, {{"P.tap", true}});
  request.settings.findingPolicy = FindingPolicy::kRefuse;
  RecordingWindow window;
  RunResult result = ConversionRun(request, window);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(ReadBytes(out / "P.ncd"), "old P\r\n");
}

// Each format's header and footer are emptied in turn; UserDefine is absent because it reads no
// template.
INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateCaughtEmpty,
    ::testing::Values(EmptiedTemplateCase{"KavrelHeader", ControllerFormat::Kavrel, true},
                      EmptiedTemplateCase{"KavrelFooter", ControllerFormat::Kavrel, false},
                      EmptiedTemplateCase{"FanucHeader", ControllerFormat::Fanuc, true},
                      EmptiedTemplateCase{"FanucFooter", ControllerFormat::Fanuc, false},
                      EmptiedTemplateCase{"MitsubishiHeader", ControllerFormat::Mitsubishi, true},
                      EmptiedTemplateCase{"MitsubishiFooter", ControllerFormat::Mitsubishi, false},
                      EmptiedTemplateCase{"SiemensHeader", ControllerFormat::Siemens, true},
                      EmptiedTemplateCase{"SiemensFooter", ControllerFormat::Siemens, false}),
    [](const ::testing::TestParamInfo<EmptiedTemplateCase>& tc) { return std::string(tc.param.name); });

// UserDefine reads neither template, so an empty header and a missing footer make no difference.
// The G0 G90 line is still dropped from the body.
TEST_F(ConversionRunTest, UserDefineReadsNoTemplateEmptyOrMissing) {
  WriteLines(in / "P.tap", {"G0 G90 Z5.", "X1."});
  WriteBytes(app / "userdef.h", "");
  std::filesystem::remove(app / "userdef.f");
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::UserDefine, {{"P.tap", true}}), window);
  EXPECT_TRUE(result.ok()) << CompletionMessage(result);
  EXPECT_EQ(ReadBytes(out / "P.ncd"), CrLf({"X1."}));
}

// Note lines are dropped from a template, so a template holding only notes contributes nothing and
// the run succeeds.
TEST_F(ConversionRunTest, ATemplateOfNotesOnlyAddsNothingAndIsNoFailure) {
  WriteLines(in / "P.tap", {"X1."});
  WriteLines(app / "siemens.h", {"== no header on this machine"});
  WriteLines(app / "siemens.f", {"== nor a footer"});
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Siemens, {{"P.tap", true}}), window);
  EXPECT_TRUE(result.ok()) << CompletionMessage(result);
  EXPECT_EQ(ReadBytes(out / "P.ncd"), CrLf({"X1."}));
}

// The total is converted plus failed, here 1 + 2 = 3. Each failure follows on its own line as
// name, ": " and reason.
TEST(CompletionMessage, ListsEveryFailedProgramWithItsReason) {
  RunResult result;
  result.converted = {"A.tap"};
  result.failures = {{"B.tap", "cannot open \"/x/B.tap\": Permission denied"}, {"C.tap", "boom"}};
  EXPECT_EQ(CompletionMessage(result),
            "Could not convert 2 of 3 programs:\nB.tap: cannot open \"/x/B.tap\": Permission denied\nC.tap: boom");
  // A default RunResult, with nothing converted and nothing failed, still reports success.
  EXPECT_EQ(CompletionMessage(RunResult{}), "Successfully Convert");
}

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// A program the rules refuse and a file that cannot be read fail apart: the
// refusal (ConversionRefused) ends with the one tail every refusal has, the
// file fault (FileError) names the file and the system's reason instead. The
// old output of a refused program is left as it was.
struct RefusalCase {
  // The case name, used for printing and for the generated test name.
  const char* name;
  // The controller format of the single conversion this case runs.
  ControllerFormat format;
  // Selects the rule set, kGcode or kExact; the kGcode case is refused for lacking a tool call.
  RuleSet rules;
  // Under kRefuse, any finding fails the program; under kReport, findings are only reported.
  FindingPolicy policy;
  // The model name, which Kavrel writes into its comment.
  const char* model;
  const char* templates;  // "shipped", or a folder that does not exist
  std::vector<std::string> program;  // none: the program does not exist
  // Whether the reason must end with "; " and kRefusedTail; a file fault must not.
  bool refused;
  // A substring the reason must hold.
  const char* says;  // a piece of the reason
};

class ProgramRefused : public ::testing::TestWithParam<RefusalCase> {};

// Runs one program through ConvertPrograms and checks whether its reason carries the refusal tail.
TEST_P(ProgramRefused, EndsAsEveryRefusalEndsAndAFileFaultDoesNot) {
  const RefusalCase& c = GetParam();
  test_support::TempDir dir;
  // An empty program vector leaves P.tap unwritten, which is how the ProgramMissing case gets its
  // missing file.
  if (!c.program.empty()) test_support::WriteLines(dir / "P.tap", c.program);
  // The old output sits in the same folder as the input, since the output folder is set to it.
  test_support::WriteBytes(dir / "P.ncd", "old\r\n");
  ConversionSettings settings;
  settings.format = c.format;
  settings.rules = c.rules;
  settings.findingPolicy = c.policy;
  settings.modelName = c.model;
  // "shipped" takes the templates folder under TRELVANE_SOURCE_DIR. Any other text names a folder
  // under the temporary one that is never created.
  settings.appFolder = std::string(c.templates) == "shipped" ? std::filesystem::path(TRELVANE_SOURCE_DIR) / "templates"
                                                              : dir / c.templates;
  settings.outputFolder = dir.path();
  // Each input is given as its path and the entry name that reports use.
  const RunResult result = ConvertPrograms({{dir / "P.tap", "P.tap"}}, settings, NoWindow());
  ASSERT_EQ(result.failures.size(), 1u);
  const std::string& reason = result.failures[0].reason;
  EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
  const std::string tail = std::string("; ") + kRefusedTail;
  // The size check comes first: without it, reason.size() - tail.size() would wrap for a short
  // reason and compare would throw instead of returning false.
  const bool endsWithTail = reason.size() >= tail.size() && reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0;
  EXPECT_EQ(endsWithTail, c.refused) << reason;
  // A refusal and a file fault alike leave the old output's bytes unchanged.
  EXPECT_EQ(test_support::ReadBytes(dir / "P.ncd"), "old\r\n");
}

// A program with spindle, moves and end but no tool call, which the G-code rules refuse.
const std::vector<std::string> kNoToolCall = {"G21 G90", "M3 S10000", "G0 Z5.", "G1 Z-1. F300", "M30"};
// A program for which the exact rules report no finding.
const std::vector<std::string> kWorkshopProgram = {"%", ":0001", "G0 G90 Z50.", "G43 Z50. H1", "S1000 M3",
                                                   "G1 X10. F200", "M30", "%"};
// Two spindle starts in one block: the checks find fault with it.
const std::vector<std::string> kMisfiring = {"%", "G0 G90 Z50.", "G43 Z50. H1", "S1000 M3 S2000", "G1 X1.", "M30"};

// Three cases end with the refusal tail: the rules, a Kavrel model name and a strict run with
// findings. Missing templates and a missing program are file faults naming the file.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ProgramRefused,
    ::testing::Values(
        RefusalCase{"GcodeRulesFindNoToolCall", ControllerFormat::Fanuc, RuleSet::kGcode, FindingPolicy::kReport, "",
                    "shipped", kNoToolCall, true, "cannot convert \""},
        RefusalCase{"ModelNameEndsTheComment", ControllerFormat::Kavrel, RuleSet::kExact, FindingPolicy::kReport,
                    "A) B", "shipped", kWorkshopProgram, true, "the model name holds \")\""},
        RefusalCase{"StrictRunWithFindings", ControllerFormat::Fanuc, RuleSet::kExact, FindingPolicy::kRefuse, "",
                    "shipped", kMisfiring, true, "the checks found "},
        RefusalCase{"TemplatesMissing", ControllerFormat::Fanuc, RuleSet::kExact, FindingPolicy::kReport, "",
                    "no-such-folder", kWorkshopProgram, false, "fanuc.h"},
        RefusalCase{"ProgramMissing", ControllerFormat::Fanuc, RuleSet::kExact, FindingPolicy::kReport, "", "shipped",
                    {}, false, "P.tap"}),
    [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

// The rules' own refusals are thrown as ConversionRefused, never as a file fault.
TEST(ProgramRefusedType, TheGcodeRulesRefuseWithItsTypeAndTail) {
  // Calls the planner and a template constructor directly, to see the exception type and its
  // fields rather than a run's reason text.
  test_support::TempDir dir;
  test_support::WriteLines(dir / "P.tap", kNoToolCall);
  // A Fanuc header with a tool change, a tool-length line with its Z and a spindle line, so the
  // refusal can come only from the program.
  const GcodeHeaderTemplate header(ControllerFormat::Fanuc, "%\r\nT01 M06\r\nG43 Z H01\r\nM03 S\r\n", dir / "fanuc.h");
  const OpenFile input(dir / "P.tap");
  const std::uint64_t bytes = std::filesystem::file_size(dir / "P.tap");
  try {
    // The planner takes the header, the open input, its size in bytes and its line count, here 5.
    PlanGcodeProgram(header, input, bytes, static_cast<long long>(kNoToolCall.size()));
    // ADD_FAILURE records the failure and carries on, so the second check below still runs.
    ADD_FAILURE() << "a program without a tool call was planned";
  } catch (const ConversionRefused& refused) {
    EXPECT_EQ(refused.path(), dir / "P.tap");
    EXPECT_NE(refused.reason().find("no tool call"), std::string::npos) << refused.reason();
    // what() is "cannot convert", the quoted path, ": ", the reason, "; " and the shared tail, the
    // same tail ProgramRefused looks for.
    EXPECT_EQ(std::string(refused.what()),
              "cannot convert \"" + (dir / "P.tap").string() + "\": " + refused.reason() + "; " + kRefusedTail);
  }
  // A tool-length line without its Z: the template is refused, naming it.
  try {
    // The constructor itself throws when it meets a tool-length line without a Z word, so the
    // object is never used.
    GcodeHeaderTemplate noZ(ControllerFormat::Siemens, "T1 D1 M6\r\nG0 D1 M10\r\nM03 S\r\n", dir / "siemens.h");
    ADD_FAILURE() << "a tool-length line without Z was taken";
  } catch (const ConversionRefused& refused) {
    // This refusal names the template's path, not a program's.
    EXPECT_EQ(refused.path(), dir / "siemens.h");
    EXPECT_NE(refused.reason().find("Z word"), std::string::npos) << refused.reason();
  }
}

}  // namespace
}  // namespace trelvane

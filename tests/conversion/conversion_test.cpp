// Whole conversion runs on real folders, watched through a recording window.

#include "conversion/conversion.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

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
  std::vector<std::string> calls;
  std::function<void()> onEvents;  // runs inside DoEvents, as the window's events would

  void ShowProgressBar() override { calls.push_back("bar+"); }
  void HideProgressBar() override { calls.push_back("bar-"); }
  void SetProgressMinimum(int v) override { calls.push_back("min " + std::to_string(v)); }
  void SetProgressMaximum(int v) override { calls.push_back("max " + std::to_string(v)); }
  void SetProgressValue(int v) override { calls.push_back("value " + std::to_string(v)); }
  void ShowStatusLabel() override { calls.push_back("label+"); }
  void HideStatusLabel() override { calls.push_back("label-"); }
  void SetStatus(const std::string& name) override { calls.push_back("status " + name); }
  void DoEvents() override {
    calls.push_back("events");
    if (onEvents) onEvents();
  }
};

// An app folder with every template, an input folder and an output folder.
class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app / "");
    std::filesystem::create_directories(in / "");
    std::filesystem::create_directories(out / "");
    for (ControllerFormat format : kAllFormats) {
      WriteLines(app / std::string(HeaderTemplateName(format)), {"== note", "%", "O0001", "G43 Z H01", "M03 S"});
      WriteLines(app / std::string(FooterTemplateName(format)), {"M30", "== note", "%"});
    }
  }

  ConversionRequest Request(ControllerFormat format, std::vector<Entry> entries, std::string model = "") {
    return {in, std::move(entries), {format, std::move(model), app, out}};
  }

  TempDir root;
  std::filesystem::path app = root / "app";
  std::filesystem::path in = root / "in";
  std::filesystem::path out = root / "out";
};

TEST_F(ConversionRunTest, ConvertsSelectedEntriesInListOrderIntoHeaderBodyAndFooter) {
  const Lines program = {"%", ":0001", "( FACE )", "G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3",
                         "G1 Z-1. F100", "X10.", "M30", "%"};
  WriteLines(in / "A.tap", program);
  WriteLines(in / "B.tap", program);
  WriteLines(in / "C.TAP", program);
  RecordingWindow window;
  RunResult result = ConversionRun(
      Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", false}, {"C.TAP", true}}), window);

  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.converted, (Lines{"A.tap", "C.TAP"}));
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd", "C.ncd"}));  // capitals in the extension: still .ncd
  const std::string expected = CrLf({"%", "O0001", "G43 Z50.0 H01", "M03 S1000",  // header
                                     "G0 Z50. ", "G97 ", "G1 Z-1. F100", "X10.",  // body
                                     "M30", "%"});                                // footer
  EXPECT_EQ(ReadBytes(out / "A.ncd"), expected);
  EXPECT_EQ(ReadBytes(out / "C.ncd"), expected);
  EXPECT_EQ(CompletionMessage(result), "Successfully Convert");
  EXPECT_EQ(window.calls.back(), "bar-");
}

TEST_F(ConversionRunTest, KavrelWritesModelNameAndUserDefineOnlyTheBody) {
  WriteLines(app / "kavrel.h", {"O0001", "G43 H1 Z"});
  WriteLines(in / "P1.tap", {"G0 G90 Z5.", "G1 X1. S1000", "M30"});
  RecordingWindow window;
  ConversionRun(Request(ControllerFormat::Kavrel, {{"P1.tap", true}}, "VMC-2"), window);
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"O0001( VMC-2-P1.ncd )", "G43 H1 Z5.0", "G1 X1. S1000",
                                             "G1 X1. S1000", "M30", "%"}));

  ConversionRun(Request(ControllerFormat::UserDefine, {{"P1.tap", true}}, "VMC-2"), window);
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"G1 X1. S1000"}));
}

TEST_F(ConversionRunTest, ProgressFollowsTheLineCountOfTemplatesAndInput) {
  WriteLines(app / "siemens.h", Lines(10, "== note"));  // annotation lines still count
  WriteLines(app / "siemens.f", Lines(5, "M30"));
  WriteLines(in / "P.tap", Lines(100, "X1."));
  WriteBytes(in / "E.tap", "");
  RecordingWindow window;
  ConversionRun(Request(ControllerFormat::Siemens, {{"P.tap", true}, {"E.tap", true}, {"P.tap", true}}), window);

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
  expected.insert(expected.end(), {"label-", "status ", "bar-"});
  EXPECT_EQ(window.calls, expected);
}

TEST_F(ConversionRunTest, UserDefineProgressEndsExactlyFull) {
  WriteLines(in / "P.tap", Lines(3, "X1."));
  RecordingWindow window;
  ConversionRun(Request(ControllerFormat::UserDefine, {{"P.tap", true}}), window);
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "max 4"), window.calls.end());
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "value 4"), window.calls.end());
}

TEST_F(ConversionRunTest, NothingSelectedReadsAndWritesNothingAndSucceeds) {
  WriteLines(in / "A.tap", {"X1."});
  RecordingWindow window;
  RunResult result = ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", false}}), window);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(window.calls, (Lines{"label-", "status ", "bar-"}));
  EXPECT_EQ(CompletionMessage(result), "Successfully Convert");
  EXPECT_TRUE(FileNames(out).empty());
}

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
  const char* name;
  std::function<void(const std::filesystem::path& app, const std::filesystem::path& in,
                     const std::filesystem::path& out)> breakIt;
  const char* reasonMentions;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ConversionFailure : public ConversionRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConversionFailure, FailsThatProgramOnlyAndKeepsItsOldOutput) {
  WriteLines(in / "BAD.tap", {"G1 X1."});
  WriteLines(in / "GOOD.tap", {"G1 X2."});
  WriteBytes(out / "BAD.ncd", "old program\r\n");
  GetParam().breakIt(app, in, out);
  RecordingWindow window;
  RunResult result =
      ConversionRun(Request(ControllerFormat::Fanuc, {{"BAD.tap", true}, {"GOOD.tap", true}}), window);

  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "BAD.tap");
  EXPECT_NE(result.failures[0].reason.find(GetParam().reasonMentions), std::string::npos)
      << result.failures[0].reason;
  EXPECT_EQ(result.converted, (Lines{"GOOD.tap"}));
  const std::string message = CompletionMessage(result);
  EXPECT_NE(message.find("BAD.tap: "), std::string::npos) << message;
  EXPECT_EQ(message.find("Successfully Convert"), std::string::npos);
  if (std::filesystem::is_regular_file(out / "BAD.ncd")) {
    EXPECT_EQ(ReadBytes(out / "BAD.ncd"), "old program\r\n");
  }
  for (const std::string& name : FileNames(out)) {
    EXPECT_TRUE(name == "BAD.ncd" || name == "GOOD.ncd") << "left behind: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionFailure,
    ::testing::Values(
        FailureCase{"InputVanished", [](auto&, auto& in, auto&) { std::filesystem::remove(in / "BAD.tap"); },
                    "No such file or directory"},
        FailureCase{"InputIsAFolder",
                    [](auto&, auto& in, auto&) {
                      std::filesystem::remove(in / "BAD.tap");
                      std::filesystem::create_directory(in / "BAD.tap");
                    },
                    "folder"},
#ifndef _WIN32  // no FIFOs on Windows
        FailureCase{"InputIsAFifo",
                    [](auto&, auto& in, auto&) {
                      std::filesystem::remove(in / "BAD.tap");
                      ::mkfifo((in / "BAD.tap").c_str(), 0600);
                    },
                    "not a regular file"},
#endif
        FailureCase{"OutputNameTakenByAFolder",
                    [](auto&, auto&, auto& out) {
                      std::filesystem::remove(out / "BAD.ncd");
                      std::filesystem::create_directory(out / "BAD.ncd");
                    },
                    "folder"}),
    [](const ::testing::TestParamInfo<FailureCase>& tc) { return std::string(tc.param.name); });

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

TEST_F(ConversionRunTest, MissingOutputFolderFailsNamingTheOutput) {
  WriteLines(in / "A.tap", {"G1 X1."});
  RecordingWindow window;
  ConversionRequest request = Request(ControllerFormat::Fanuc, {{"A.tap", true}});
  request.settings.outputFolder = root / "nowhere";
  RunResult result = ConversionRun(request, window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find("nowhere"), std::string::npos) << result.failures[0].reason;
}

TEST_F(ConversionRunTest, CancelledRunLeavesFinishedProgramsAndNothingOfTheOneInProgress) {
  WriteLines(in / "A.tap", Lines(50, "X1."));
  WriteLines(in / "B.tap", Lines(50, "X2."));
  WriteBytes(out / "B.ncd", "old B\r\n");
  CancelToken cancel;
  RecordingWindow window;
  int events = 0;
  window.onEvents = [&] {
    if (++events == 60) cancel.Request();  // ten lines into B
  };
  RunResult result =
      ConversionRun(Request(ControllerFormat::Fanuc, {{"A.tap", true}, {"B.tap", true}}), window, cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.converted, (Lines{"A.tap"}));
  EXPECT_EQ(FileNames(out), (Lines{"A.ncd", "B.ncd"}));
  EXPECT_EQ(ReadBytes(out / "B.ncd"), "old B\r\n");
  EXPECT_EQ(window.calls.back(), "bar-");  // the indicators are hidden all the same
}

TEST_F(ConversionRunTest, TemplateSavedDuringAProgramFailsItAndTakesEffectForTheNext) {
  WriteLines(in / "A.tap", {"X1."});
  WriteLines(in / "B.tap", {"X2."});
  WriteLines(app / "fanuc.h", {"FIRST"});
  WriteBytes(out / "A.ncd", "old A\r\n");
  RecordingWindow window;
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
  EXPECT_EQ(ReadBytes(out / "B.ncd"), CrLf({"SECOND", "M08", "X2.", "M30", "%"}));
}

TEST(CompletionMessage, ListsEveryFailedProgramWithItsReason) {
  RunResult result;
  result.converted = {"A.tap"};
  result.failures = {{"B.tap", "cannot open \"/x/B.tap\": Permission denied"}, {"C.tap", "boom"}};
  EXPECT_EQ(CompletionMessage(result),
            "Could not convert 2 of 3 programs:\nB.tap: cannot open \"/x/B.tap\": Permission denied\nC.tap: boom");
  EXPECT_EQ(CompletionMessage(RunResult{}), "Successfully Convert");
}

}  // namespace
}  // namespace trelvane

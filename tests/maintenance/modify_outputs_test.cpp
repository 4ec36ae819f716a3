/*
 * Drives ModifyOutputs and ModifyPrograms against temporary folders of .ncd programs, then checks
 * the bytes, names and file state left on disk together with the ModifyResult and the message
 * ModifyMessage builds from it. A fixture seeds three copies of one program; single tests
 * overwrite or add files before the run. The cases cover rewriting chosen programs, refusals found
 * before anything is written, failures and stops during the rewrite, progress shown through a
 * RunWindow, findings where a cut takes more than its word, long programs with mixed line ends,
 * and the closing message. Almost every failing or refused case also expects the folder listing to
 * be exactly as before, so no .tmp or hidden copy may be left behind.
 */
#include "maintenance/modify_outputs.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "files/platform.h"
#include "maintenance/modify_line.h"
#include "tests/support/event_window.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::EventWindow;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

using Names = std::vector<std::string>;

// Spindle 0 keeps the spindle rule off, so only lines holding an F and no "G1 " change.
const ModifySettings kFeed800{"800", 0};

// A program as Convert leaves it, and the same after "F 800".
const std::string kProgram = CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F100", "G1 X10. F100", "M30"});
// Derived by the feed rule: "X10. Y20. F100" loses its last five characters " F100" and gains "
// F800"; the "G1 " line is protected and the first line has no F, so both stay as they were.
const std::string kProgramFeed800 =
    CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F800", "G1 X10. F100", "M30"});

// An output folder with a few programs in it.
class ModifyOutputsTest : public ::testing::Test {
 protected:
  // Each test starts with A, B and C holding identical bytes, so any program that changed shows up
  // against kProgram.
  void SetUp() override {
    WriteBytes(dir / "A.ncd", kProgram);
    WriteBytes(dir / "B.ncd", kProgram);
    WriteBytes(dir / "C.ncd", kProgram);
  }
  // A fresh folder per test; `dir / name` builds a path inside it.
  TempDir dir;
};

// The chosen order C then A is expected back in result.modified as given, not sorted.
TEST_F(ModifyOutputsTest, RewritesOnlyTheChosenProgramsAndLeavesNoTmp) {
  platform::FileState before;
  // Taken without following links so that the later Unchanged comparison covers identity, size and
  // times of the program that is not chosen.
  ASSERT_TRUE(platform::StateOfPath(dir / "B.ncd", platform::Links::kDoNotFollow, before));
#ifndef _WIN32  // Windows has no rights per owner, group and others
  ::chmod((dir / "C.ncd").c_str(), 0640);
#endif
  // C was set to 0640 beforehand, so the stat below shows whether the rewrite carries the old
  // rights over to the new file.
  ModifyResult result = ModifyOutputs(dir.path(), {"C.ncd", "A.ncd"}, kFeed800);

  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.modified, (Names{"C.ncd", "A.ncd"}));
  EXPECT_EQ(ModifyMessage(result), "Successfully Modify");
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(dir / "C.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgram);
  platform::FileState after;
  ASSERT_TRUE(platform::StateOfPath(dir / "B.ncd", platform::Links::kDoNotFollow, after));
  EXPECT_TRUE(after.Unchanged(before)) << "the untouched program keeps its identity, size and times";
#ifndef _WIN32
  struct stat rewritten {};
  ASSERT_EQ(::stat((dir / "C.ncd").c_str(), &rewritten), 0);
  EXPECT_EQ(rewritten.st_mode & 0777, 0640u) << "the rewritten program keeps its rights";
#endif
  // An exact listing: any .tmp or hidden name still present would make it differ.
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "C.ncd"}));
}

// Feed "0" counts as not set and spindle 0 is off, so no rule fires; only the LF, lone CR and
// missing final terminator become CR LF, the last line included.
TEST_F(ModifyOutputsTest, WithNothingSetOnlyLineEndsChange) {
  WriteBytes(dir / "A.ncd", "X1 F100\nS1000 M3\rM30");
  // A program with no lines gains no CR LF.
  WriteBytes(dir / "B.ncd", "");
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd"}, ModifySettings{"0", 0});
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), CrLf({"X1 F100", "S1000 M3", "M30"}));
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), "") << "an empty program stays empty";
}

// An empty choice still counts as success and gives the success message.
TEST_F(ModifyOutputsTest, NothingChosenTouchesNothing) {
  int renames = 0;
  // Counts callback calls; with nothing chosen the window must never be called.
  EventWindow window([&] { ++renames; }, EventWindow::When::kBarHidden);
  ModifyResult result = ModifyOutputs(dir.path(), {}, kFeed800, window);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(ModifyMessage(result), "Successfully Modify");
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
}

// The callback's last run leaves in `seen` the visible names at that moment, which shows what the
// folder held after the final rename.
TEST_F(ModifyOutputsTest, LetsTheWindowRunAfterEachRename) {
  std::vector<std::string> seen;
  EventWindow watching([&] {
    seen.clear();
    for (const std::string& name : FileNames(dir.path())) {
      // Only the first character is read, so this relies on FileNames never giving an empty name.
      if (name[0] != '.') seen.push_back(name);  // the old programs' hidden names, until the end
    }
  }, EventWindow::When::kBarHidden);
  // The result is not checked here; only what the window saw is.
  ModifyOutputs(dir.path(), {"A.ncd", "B.ncd", "C.ncd"}, kFeed800, watching);
  // The last call comes after the last rename: no .tmp is left by then.
  EXPECT_EQ(seen, (Names{"A.ncd", "B.ncd", "C.ncd"}));
  // The programs already hold F800, and the rewrite gives the same bytes ("X10. Y20. F800" loses "
  // F800" and gains it back), yet the callback still runs once per program, three times.
  int calls = 0;
  EventWindow counting([&] { ++calls; }, EventWindow::When::kBarHidden);
  ModifyOutputs(dir.path(), {"A.ncd", "B.ncd", "C.ncd"}, kFeed800, counting);
  EXPECT_EQ(calls, 3);
}

// B.tmp belongs to a program that is not chosen, so it must not block the run and must survive it.
TEST_F(ModifyOutputsTest, AnOldTmpOfAChosenStemIsNeverOverwrittenOthersStay) {
  // Whoever left A.tmp (a user, a crash, another Modify at work), it is not
  // Modify's to overwrite: the program is refused until it is moved away.
  WriteBytes(dir / "A.tmp", "stale leftover");
  WriteBytes(dir / "B.tmp", "somebody else's");
  ModifyResult refused = ModifyOutputs(dir.path(), {"A.ncd"}, kFeed800);
  // Only A is chosen, so the one failure is A's.
  ASSERT_EQ(refused.failures.size(), 1u);
  EXPECT_EQ(refused.failures[0].reason,
            "A.tmp is in the way: Modify writes its rewrite of A.ncd there; move or delete it");
  EXPECT_EQ(ReadBytes(dir / "A.tmp"), "stale leftover");
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);

  // With the obstacle gone the same call succeeds, and the unrelated B.tmp is still left where it
  // was.
  std::filesystem::remove(dir / "A.tmp");
  EXPECT_TRUE(ModifyOutputs(dir.path(), {"A.ncd"}, kFeed800).ok());
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(dir / "B.tmp"), "somebody else's");
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "B.tmp", "C.ncd"}));
}

// The rewrite is stored under the lower-case .ncd name, and the old PART.NCD must be gone from the
// listing, while result.modified still reports the name as it was chosen.
TEST_F(ModifyOutputsTest, CapitalExtensionEndsAsLowerCaseNcd) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows a replace keeps the letter case the name had (PART.NCD stays so)";
#endif
  WriteBytes(dir / "PART.NCD", kProgram);
  ModifyResult result = ModifyOutputs(dir.path(), {"PART.NCD"}, kFeed800);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.modified, (Names{"PART.NCD"}));
  EXPECT_EQ(ReadBytes(dir / "PART.ncd"), kProgramFeed800);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "C.ncd", "PART.ncd"}));
}

// Worked example: "X1 F1000" loses "F1000" and becomes "X1  F8"; a second pass would cut "X1  F8"
// again to "X F8", so the duplicate must be collapsed to one rewrite.
TEST_F(ModifyOutputsTest, SameProgramTwiceIsRewrittenOnce) {
  // Twice through the rules would cut "F800" a second time on some lines.
  WriteBytes(dir / "A.ncd", CrLf({"X1 F1000"}));
  EXPECT_TRUE(ModifyOutputs(dir.path(), {"A.ncd", "A.ncd"}, ModifySettings{"8", 0}).ok());
  // The double blank is the rule's own result on a five-digit word, not a defect of the run.
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), CrLf({"X1  F8"}));
}

// Every refusal found before writing: nothing is written, nothing replaced.
struct RefusalCase {
  // Printed by PrintTo and used as the instance name.
  const char* name;
  Names existing;  // extra files in the folder, holding kProgram; an old .tmp
                   // must survive a refusal too
  Names chosen;
  // The entry the single failure must name, exactly as it was chosen.
  const char* refusedEntry;
  // A substring the failure reason must contain.
  const char* reasonPart;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Combines the three-program fixture with a parameter, so A, B and C exist along with each case's
// extra files.
class ModifyRefusal : public ModifyOutputsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ModifyRefusal, ChangesNoProgramAndSaysWhy) {
  const RefusalCase& c = GetParam();
  // Extra files get kProgram too, so the byte check below covers them like the programs.
  for (const std::string& name : c.existing) WriteBytes(dir / name, kProgram);
  // The listing before the run, compared with the listing afterwards to prove nothing was added,
  // renamed or removed.
  const Names before = FileNames(dir.path());

  ModifyResult result = ModifyOutputs(dir.path(), c.chosen, kFeed800);

  // A single bad entry refuses the whole run: valid chosen programs such as A.ncd are not
  // rewritten either.
  EXPECT_TRUE(result.modified.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, c.refusedEntry);
  EXPECT_NE(result.failures[0].reason.find(c.reasonPart), std::string::npos) << result.failures[0].reason;
  std::string message = ModifyMessage(result);
  EXPECT_NE(message.find("No program was changed"), std::string::npos) << message;
  EXPECT_NE(message.find(c.refusedEntry), std::string::npos) << message;
  EXPECT_EQ(FileNames(dir.path()), before);
  // Every file still holds the seeded bytes, .tmp files included.
  for (const std::string& name : before) EXPECT_EQ(ReadBytes(dir / name), kProgram) << name;
}

// In each case the refused name is chosen next to a valid A.ncd, or next to another refused name,
// to show that the valid one does not go ahead; a stray C.tmp is left where C is not chosen so
// that it must not matter.
const std::vector<RefusalCase> kModifyRefusalCases = {
        RefusalCase{"Missing", {"C.tmp"}, {"A.ncd", "GONE.ncd"}, "GONE.ncd", "No such file"},
        RefusalCase{"NotAnNcd", {"notes.txt", "C.tmp"}, {"A.ncd", "notes.txt"}, "notes.txt", ".ncd"},
        // A file where the rewrite would go is never overwritten, whoever left it.
        RefusalCase{"TmpInTheWay", {"B.tmp"}, {"A.ncd", "B.ncd"}, "B.ncd",
                    "B.tmp is in the way: Modify writes its rewrite of B.ncd there; move or delete it"},
        RefusalCase{"TmpOfACapitalNameInTheWay", {"PART.NCD", "PART.tmp"}, {"A.ncd", "PART.NCD"}, "PART.NCD",
                    "PART.tmp is in the way: Modify writes its rewrite of PART.NCD there"},
        RefusalCase{"NameWithAFolder", {}, {"../A.ncd", "A.ncd"}, "../A.ncd", "not a file name"},
        // On a case-sensitive disk PART.NCD would overwrite a PART.ncd that was not chosen.
#ifndef _WIN32  // PART.NCD and PART.ncd are one name on Windows
        RefusalCase{"WouldReplaceAnUnchosenProgram", {"PART.NCD", "PART.ncd"}, {"PART.NCD"},
                    "PART.NCD", "PART.ncd already exists"},
#endif
        RefusalCase{"TwoChosenBecomeOne", {"PART.NCD", "PART.Ncd"}, {"PART.NCD", "PART.Ncd"},
                    "PART.Ncd", "would also become PART.ncd"},
};

// Each instance takes its name from the case, which makes a failing refusal easy to spot in the
// test output.
INSTANTIATE_TEST_SUITE_P(
    BeforeWriting, ModifyRefusal, ::testing::ValuesIn(kModifyRefusalCases),
    [](const ::testing::TestParamInfo<RefusalCase>& tc) { return std::string(tc.param.name); });

// A reads and rewrites fine first, so this checks that its finished .tmp is removed and that C,
// later in the list, is not replaced either.
TEST_F(ModifyOutputsTest, AFailedRewriteReplacesNothingAndRemovesItsTmps) {
  // B.ncd is a folder: it passes the name checks and fails only when read,
  // after A's .tmp has been written in full.
  std::filesystem::remove(dir / "B.ncd");
  // A folder under a program's name gets past the name checks.
  std::filesystem::create_directory(dir / "B.ncd");
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd", "C.ncd"}, kFeed800);

  EXPECT_TRUE(result.modified.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "B.ncd");
  // The reason must say why the read failed, not just that it did.
  EXPECT_NE(result.failures[0].reason.find("folder"), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
  EXPECT_EQ(ReadBytes(dir / "C.ncd"), kProgram);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "C.ncd"}));
}

// A non-empty folder named B.tmp cannot be replaced by a file, so creating B's rewrite fails.
TEST_F(ModifyOutputsTest, ATmpThatCannotBeCreatedReplacesNothing) {
  std::filesystem::create_directory(dir / "B.tmp");
  WriteBytes(dir / "B.tmp" / "keep", "x");
  // A's rewrite may already exist by then, yet A must stay unreplaced.
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd"}, kFeed800);

  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find("B.tmp"), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
  // The obstacle and its contents are left untouched; Modify does not clear them away.
  EXPECT_EQ(ReadBytes(dir / "B.tmp" / "keep"), "x");
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "B.tmp", "C.ncd"}));
}

// The token is raised before the call, so the run must stop before any replacement.
TEST_F(ModifyOutputsTest, CancelledBeforeReplacingChangesNothing) {
  CancelToken cancel;
  cancel.Request();
  ModifyResult result =
      ModifyPrograms({{dir.path(), "A.ncd"}, {dir.path(), "B.ncd"}}, kFeed800, NoWindow(), cancel);
  // A cancelled run reports the cancel flag instead of a failure and uses the "No program was
  // changed" message.
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.modified.empty());
  EXPECT_NE(ModifyMessage(result).find("No program was changed"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd", "C.ncd"}));
}

// The folder spelt as one/"." must count as the same program as one/A.ncd.
TEST(ModifyPrograms, ProgramsFromSeveralFoldersAreReplacedTogether) {
  TempDir one, two;
  WriteBytes(one / "A.ncd", kProgram);
  WriteBytes(two / "A.ncd", kProgram);
  // The same folder spelt two ways is still one program.
  ModifyResult result = ModifyPrograms(
      {{one.path(), "A.ncd"}, {two.path(), "A.ncd"}, {one.path() / ".", "A.ncd"}}, kFeed800);
  EXPECT_TRUE(result.ok());
  // Three pairs are given, but only two programs are counted after the duplicate folder spelling
  // is collapsed.
  EXPECT_EQ(result.programs, 2u);
  EXPECT_EQ(ReadBytes(one / "A.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(two / "A.ncd"), kProgramFeed800);
}

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// What a window sees of a Modify: the bar over each program, the status line
// naming it, its events line by line; and a stop raised from those events.
class ModifyProgress : public RunWindow {
 public:
  // Each status text in turn, kept only when it differs from the one before.
  std::vector<std::string> names;
  // Every progress value set, in order; the last one is the final position of the bar.
  std::vector<int> values;
  // Last maximum the run set for the bar.
  int maximum = 0;
  // Last shown or hidden state; both flags must end false once the run is over.
  bool barShown = false;
  bool labelShown = false;
  // DoEvents calls counted, used to measure how often the window is given a turn.
  int events = 0;
  // Optional hook run from DoEvents, letting a test act part-way through a rewrite.
  std::function<void()> onEvents;

  void ShowProgressBar() override { barShown = true; }
  void HideProgressBar() override { barShown = false; }
  void SetProgressMaximum(int value) override { maximum = value; }
  void SetProgressValue(int value) override { values.push_back(value); }
  void ShowStatusLabel() override { labelShown = true; }
  void HideStatusLabel() override { labelShown = false; }
  void SetStatus(const std::string& name) override {
    // The same name set again in a row is dropped, so each program appears once however often its
    // status is refreshed.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  void DoEvents() override {
    ++events;
    if (onEvents) onEvents();
  }
};

// Two programs of 2000 lines each, every line holding F100, so every line is rewritten.
TEST(ModifyProgressTest, ShowsEachProgramAndItsProgressLikeAConversion) {
  TempDir dir;
  std::string program;
  for (int i = 0; i < 2000; ++i) program += "X" + std::to_string(i) + ". Y1. F100\r\n";
  WriteBytes(dir / "A.ncd", program);
  WriteBytes(dir / "B.ncd", program);
  ModifyProgress window;
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd"}, ModifySettings{"800", 0}, window);
  ASSERT_TRUE(result.ok());
  // The final empty entry shows the status text is cleared when the run ends.
  EXPECT_EQ(window.names, (Names{"A.ncd", "B.ncd", ""}));
  // The bar is scaled to 1000 here, not to the 4000 lines, and must end at its maximum.
  EXPECT_EQ(window.maximum, 1000);
  // At least one event per line: 2 × 2000 = 4000.
  EXPECT_GE(window.events, 4000) << "events run line by line";
  EXPECT_EQ(window.values.back(), 1000);
  EXPECT_FALSE(window.barShown);
  EXPECT_FALSE(window.labelShown);
}

// Two programs of 500 lines; the stop is raised from within the events, after A's rewrite is done.
TEST(ModifyProgressTest, AStopDuringTheRewriteReplacesNothing) {
  TempDir dir;
  std::string program;
  for (int i = 0; i < 500; ++i) program += "X1. F100\r\n";
  WriteBytes(dir / "A.ncd", program);
  WriteBytes(dir / "B.ncd", program);
  CancelToken stop;
  ModifyProgress window;
  window.onEvents = [&] {
    // With at least one event per line, 700 events falls past A's 500 lines, inside B.
    if (window.events == 700) stop.Request();  // well into B
  };
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd"}, ModifySettings{"800", 0}, window, stop);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.modified.empty());
  // A's finished rewrite must not replace A: programs are replaced only once every rewrite is
  // complete.
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), program);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), program);
  // No .tmp of A or B is left.
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd"}));
  EXPECT_FALSE(window.barShown);
}

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// Modify's findings: a cut that takes more than its word ("Y20. F80" loses
// ". F80" for a feed of 800).
const std::string kMisfiring = CrLf({"G0 X0 Y0", "X1. Y20. F80", "M30"});

// One run of ModifyPrograms under a policy, with its programs named by index.
struct ModifyFindingsCase {
  const char* name;
  FindingPolicy policy;
  // Index 0 is A.ncd, index 1 is B.ncd, and so on.
  std::vector<std::string> programs;  // "misfire", "clean" or "folder" (cannot be read), as A, B, C...
  // Names expected in result.failures, in order.
  Names expectedFailures;
  // Names expected in result.findings.listed(), in order.
  Names expectedWithFindings;
  // Whether each readable program is expected to differ from what it held before.
  bool expectedChanged;
};

void PrintTo(const ModifyFindingsCase& c, std::ostream* os) { *os << c.name; }

class ModifyFindings : public ::testing::TestWithParam<ModifyFindingsCase> {};

TEST_P(ModifyFindings, EveryProgramsFindingsAreReportedAndARefusalChangesNothing) {
  const ModifyFindingsCase& c = GetParam();
  TempDir dir;
  Names names;
  for (std::size_t i = 0; i < c.programs.size(); ++i) {
    const std::string name = std::string(1, static_cast<char>('A' + i)) + ".ncd";
    names.push_back(name);
    if (c.programs[i] == "folder") {
      std::filesystem::create_directory(dir / name);
    } else {
      WriteBytes(dir / name, c.programs[i] == "misfire" ? kMisfiring : kProgram);
    }
  }
  std::vector<OutputProgram> programs;
  for (const std::string& name : names) programs.push_back({dir.path(), name});
  // Only here is the finding policy passed; the other calls use the default.
  const ModifyResult result = ModifyPrograms(programs, kFeed800, NoWindow(), CancelToken::Never(), c.policy);

  Names failures;
  for (const EntryFailure& failure : result.failures) failures.push_back(failure.entryName);
  EXPECT_EQ(failures, c.expectedFailures);
  Names withFindings;
  for (const ProgramFindings& program : result.findings.listed()) withFindings.push_back(program.entryName);
  EXPECT_EQ(withFindings, c.expectedWithFindings);
  for (std::size_t i = 0; i < c.programs.size(); ++i) {
    if (c.programs[i] == "folder") continue;
    // Each program is compared with what it was seeded with, misfiring or clean.
    const std::string old = c.programs[i] == "misfire" ? kMisfiring : kProgram;
    EXPECT_EQ(ReadBytes(dir / names[i]) != old, c.expectedChanged) << names[i];
  }
  // The listing must equal just the programs: no .tmp, whether the run was refused or completed.
  EXPECT_EQ(FileNames(dir.path()), names) << "no .tmp is left";
}

// Under kRefuse every misfiring program is a failure and the clean B is not changed either; under
// kReport the findings are listed and every program is rewritten; an unreadable B ends the run, so
// C's misfire is not examined.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyFindings,
    ::testing::Values(
        ModifyFindingsCase{"RefusedProgramsAreAllReported", FindingPolicy::kRefuse,
                           {"misfire", "clean", "misfire"}, {"A.ncd", "C.ncd"}, {"A.ncd", "C.ncd"}, false},
        ModifyFindingsCase{"CleanProgramsUnderRefusalAreModified", FindingPolicy::kRefuse, {"clean", "clean"}, {}, {},
                           true},
        ModifyFindingsCase{"ReportedFindingsChangeNothingOfTheRun", FindingPolicy::kReport,
                           {"misfire", "clean", "misfire"}, {}, {"A.ncd", "C.ncd"}, true},
        ModifyFindingsCase{"AProgramThatCannotBeReadStillEndsTheRewrite", FindingPolicy::kRefuse,
                           {"misfire", "folder", "misfire"}, {"A.ncd", "B.ncd"}, {"A.ncd"}, false}),
    [](const ::testing::TestParamInfo<ModifyFindingsCase>& tc) { return std::string(tc.param.name); });

// A line over a mebibyte long, whose final ". F80" is taken by the cut.
TEST(ModifyFindingsQuote, AFindingOnAHugeLineQuotesOnlyItsStart) {
  TempDir dir;
  const std::string line = "( " + std::string(1024 * 1024, 'X') + " ) Y20. F80";
  WriteBytes(dir / "A.ncd", CrLf({"G0 X0 Y0", line, "M30"}));
  const ModifyResult result = ModifyPrograms({{dir.path(), "A.ncd"}}, kFeed800);
  ASSERT_EQ(result.findings.listed().size(), 1u);
  ASSERT_EQ(result.findings.listed()[0].kept.size(), 1u);
  const Finding& finding = result.findings.listed()[0].kept[0];
  // The finding carries the 1-based line number within the file.
  EXPECT_EQ(finding.inputLine, 2u);
  // Only the first kMaxQuotedBytes bytes are quoted, while inputBytes keeps the full length.
  EXPECT_EQ(finding.inputText, line.substr(0, kMaxQuotedBytes));
  EXPECT_EQ(finding.inputBytes, line.size());
  EXPECT_LE(finding.written.size(), kMaxQuotedBytes);
  // The finding text stays bounded: two quotes plus at most 200 bytes of wording.
  EXPECT_LE(FindingText(finding).size(), 2 * kMaxQuotedBytes + 200);
}

// Long programs, read in many blocks: the lines no rule touches are copied
// by the run, the others rewritten line by line, whatever ends the lines;
// the result is the rule applied to each line (ModifyLine) with CR LF, and
// each finding names the line it is on.
struct LongProgramCase {
  const char* name;
  // Taken in turn: line i gets terminators[i % size], and i starts at 1.
  std::vector<std::string> terminators;  // taken in turn, line after line
  // The misfire branch is tested first, so it wins when a line also matches another pattern.
  int misfireEvery;                      // a "Y20. F80" block every this many lines
};

void PrintTo(const LongProgramCase& c, std::ostream* os) { *os << c.name; }

class ModifyLongPrograms : public ::testing::TestWithParam<LongProgramCase> {};

// Uses both feed and spindle settings, so the feed rule, the spindle rule and the "G1 " protection
// all occur in one program.
TEST_P(ModifyLongPrograms, EveryLineIsRewrittenAsTheRulesSayAndFindingsNameTheirLines) {
  const LongProgramCase& c = GetParam();
  const ModifySettings settings{"800", 12000};
  TempDir dir;
  std::string program;
  std::string expected;
  std::vector<std::uint64_t> misfireLines;
  for (int i = 1; i <= 60000; ++i) {
    // A plain line such as "X5. Y5.5" holds no F or S, so it passes through unchanged.
    std::string line = "X" + std::to_string(i % 1000) + ". Y" + std::to_string(i % 7) + ".5";
    if (i % c.misfireEvery == 0) {
      line = "X1. Y20. F80";
      misfireLines.push_back(static_cast<std::uint64_t>(i));
    } else if (i % 613 == 0) {
      // Protected by "G1 ", so it is kept whole although it holds an F.
      line = "G1 Z-1. F300";
    } else if (i % 517 == 0) {
      // "X5. Y2.5 F1200" loses "F1200" and becomes "X5. Y2.5  F800"; that is a whole-word cut, not
      // a finding.
      line += " F1200";
    } else if (i % 9001 == 0) {
      // The spindle rule gives "G0 S12000 M3" here: "S1000 M3" is cut and the new speed with M3 is
      // appended.
      line = "G0 S1000 M3";
    }
    program += line + c.terminators[static_cast<std::size_t>(i) % c.terminators.size()];
    // The expected file is the single-line rule applied to each line, always ended with CR LF.
    expected += ModifyLine(line, settings) + "\r\n";
  }
  // The last line has no terminator but still comes out with CR LF.
  program += "M30";  // the last line without a terminator
  expected += "M30\r\n";
  WriteBytes(dir / "A.ncd", program);
  const ModifyResult result = ModifyPrograms({{dir.path(), "A.ncd"}}, settings);
  ASSERT_TRUE(result.ok()) << ModifyMessage(result);
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), expected);
  std::vector<std::uint64_t> found;
  for (const ProgramFindings& listed : result.findings.listed()) {
    for (const Finding& finding : listed.kept) found.push_back(finding.inputLine);
  }
  // The findings may list fewer lines than the misfire lines, so only the leading run is compared,
  // and at least one must be there.
  const std::size_t kept = std::min(found.size(), misfireLines.size());
  ASSERT_GT(kept, 0u);
  EXPECT_EQ(found, std::vector<std::uint64_t>(misfireLines.begin(), misfireLines.begin() + kept));
}

// Over 60000 lines the gaps give 12, 60 and 23 misfire lines respectively.
INSTANTIATE_TEST_SUITE_P(
    Terminators, ModifyLongPrograms,
    ::testing::Values(LongProgramCase{"CrLf", {"\r\n"}, 4999},
                      LongProgramCase{"CrLfWithALoneLfNowAndThen", {"\r\n", "\r\n", "\r\n", "\n"}, 997},
                      LongProgramCase{"AllKinds", {"\r\n", "\n", "\r"}, 2503}),
    [](const ::testing::TestParamInfo<LongProgramCase>& tc) { return std::string(tc.param.name); });

// The closing message after a fault says of every program whether it was
// changed: the window's box and the command line's last line alike.
TEST(ModifyMessageTest, SaysWhatBecameOfEachProgram) {
  // Builds a result by hand, so the message can be checked without running a Modify.
  const auto result = [](std::size_t programs, Names modified, std::vector<EntryFailure> failures,
                         Names leftovers = {}) {
    ModifyResult r;
    r.programs = programs;
    r.modified = std::move(modified);
    r.failures = std::move(failures);
    r.leftovers = std::move(leftovers);
    return r;
  };
  // A program that was replaced can still carry a failure; the message then counts it as modified
  // and still lists the problem.
  const EntryFailure flush{"B.ncd", "modified (it holds its rewrite), but cannot flush ..."};
  const EntryFailure putBack{"A.ncd", "the old program could not be put back ..."};
  // Leftovers are free text appended after a blank line as a warning; they do not turn success
  // into failure.
  const std::string leftover = "\"/out/.trelvane-0-0.part\" holds the old A.ncd and could not be removed";
  const struct {
    const char* name;
    ModifyResult result;
    std::string message;
  } cases[] = {
      {"nothing changed", result(2, {}, {{"B.ncd", "boom"}}), "No program was changed:\nB.ncd: boom"},
      {"some changed", result(3, {"A.ncd"}, {{"C.ncd", "boom"}, putBack}),
       "Modified 1 of 3 programs (A.ncd); the others were not changed. Problems:\nC.ncd: boom\nA.ncd: " +
           putBack.reason},
      {"all changed, not flushed", result(2, {"A.ncd", "B.ncd"}, {flush}),
       "Modified 2 of 2 programs (A.ncd, B.ncd). Problems:\nB.ncd: " + flush.reason},
      {"done, a file left", result(1, {"A.ncd"}, {}, {leftover}), "Successfully Modify\n\nWarning: " + leftover},
  };
  // With no name modified the message opens "No program was changed"; otherwise it gives the count
  // "of" result.programs, lists the modified names, and then lists each failure as "name: reason"
  // on its own line.
  for (const auto& c : cases) EXPECT_EQ(ModifyMessage(c.result), c.message) << c.name;
}

}  // namespace
}  // namespace trelvane

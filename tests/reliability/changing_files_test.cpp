// Programs and templates that change while they are being converted, inputs
// that are their own outputs or one program under two names, over-long
// lines and names, and the signals that stop a run: every case gives a whole
// program of one version or a clear failure that leaves the old output.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "files/part_names.h"
#include "tests/reliability/workshop.h"
#include "tests/support/event_window.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void Append(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Nothing but the programs: no hidden part file left behind.
Names Visible(const fs::path& folder) {
  Names names;
  for (const std::string& name : FileNames(folder)) {
    EXPECT_FALSE(IsHiddenTemporary(name)) << "left behind: " << name;
    names.push_back(name);
  }
  return names;
}

// Something that happens to a file while its program's body is converted,
// from the window's events, as a CAM system or an editor would do it.
struct ChangeCase {
  const char* name;
  std::function<void(const fs::path& app, const fs::path& input)> change;
  const char* changedFile;  // the file the message names
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedWhileConverted : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedWhileConverted, FailsThatProgramAndKeepsItsOldOutput) {
  TempDir root;
  WriteFanucTemplates(root.path());
  WriteBytes(root / "P.tap", Program(64 * 1024));
  WriteBytes(root / "Q.tap", Program(4 * 1024, 1));
  WriteBytes(root / "P.ncd", "old P\r\n");
  bool changed = false;
  EventWindow window([&] {
    if (!changed) GetParam().change(root.path(), root / "P.tap");
    changed = true;
  });
  RunResult result = ConvertPrograms({{root / "P.tap", "P.tap"}, {root / "Q.tap", "Q.tap"}},
                                     {ControllerFormat::Fanuc, "", root.path(), root.path()}, window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "P.tap");
  EXPECT_TRUE(Mentions(result.failures[0].reason, "changed while being converted")) << result.failures[0].reason;
  EXPECT_TRUE(Mentions(result.failures[0].reason, GetParam().changedFile)) << result.failures[0].reason;
  EXPECT_EQ(ReadBytes(root / "P.ncd"), "old P\r\n");
  EXPECT_EQ(result.converted, Names{"Q.tap"});
  Visible(root.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedWhileConverted,
    ::testing::Values(
        ChangeCase{"StillBeingWritten", [](auto&, auto& input) { Append(input, "G1 X9. Y9.\r\nG1 X"); }, "P.tap"},
        ChangeCase{"CutShort", [](auto&, auto& input) { fs::resize_file(input, 1000); }, "P.tap"},
        ChangeCase{"RewrittenInPlaceSameSize",
                   [](auto&, auto& input) {
                     std::string bytes = ReadBytes(input);
                     bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == '1' ? '2' : '1';
                     std::fstream(input, std::ios::in | std::ios::out | std::ios::binary) << bytes;
                   },
                   "P.tap"},
        ChangeCase{"SavedByAnEditorsRename",
                   [](auto&, auto& input) {
                     WriteBytes(input.string() + ".new", Program(64 * 1024, 7));
                     fs::rename(input.string() + ".new", input);
                   },
                   "P.tap"},
        ChangeCase{"FooterTemplateSaved", [](auto& app, auto&) { WriteLines(app / "fanuc.f", {"M30"}); }, "fanuc.f"},
        ChangeCase{"HeaderTemplateSaved", [](auto& app, auto&) { Append(app / "fanuc.h", "M08\r\n"); }, "fanuc.h"}),
    [](const ::testing::TestParamInfo<ChangeCase>& tc) { return std::string(tc.param.name); });

// Where a same-size rewrite lands in a conversion: once the pre-pass has
// read the program (the bar's maximum is set then), or once the body pass
// has read its first block (the first body line's events).
enum class Moment { kAfterThePrePass, kAtTheFirstBodyLine };

class MomentWindow : public RunWindow {
 public:
  MomentWindow(Moment moment, std::function<void()> act) : moment_(moment), act_(std::move(act)) {}
  void SetProgressMaximum(int) override { At(Moment::kAfterThePrePass); }
  void DoEvents() override { At(Moment::kAtTheFirstBodyLine); }

 private:
  void At(Moment moment) {
    if (moment != moment_ || done_) return;
    done_ = true;
    act_();
  }
  Moment moment_;
  std::function<void()> act_;
  bool done_ = false;
};

// A file rewritten in place with the same size while its times stay as they
// were: a save within the same second on a file system with one-second
// times, or a writer through a shared map. Neither the size, the times nor
// the line count tell; only the bytes do.
struct SameSizeCase {
  const char* name;
  const char* file;  // in the folder of the program and the templates
  Moment moment;
  const char* was;   // the bytes found last in the file, and what replaces them
  const char* becomes;
};

void PrintTo(const SameSizeCase& c, std::ostream* os) { *os << c.name; }

class RewrittenWithSameSizeAndTimes : public ::testing::TestWithParam<SameSizeCase> {};

TEST_P(RewrittenWithSameSizeAndTimes, FailsThatProgramAndKeepsItsOldOutput) {
  const SameSizeCase& c = GetParam();
  TempDir root;
  WriteFanucTemplates(root.path());
  // Past the body pass's first block of 256 KiB, a second spindle block.
  std::string program = Program(600 * 1024);
  program.insert(program.rfind("G91 G28 Z0"), "G97 S8000 M3\r\n");
  WriteBytes(root / "P.tap", program);
  WriteBytes(root / "Q.tap", Program(4 * 1024, 1));
  WriteBytes(root / "P.ncd", "old P\r\n");
  const std::string bytes = ReadBytes(root / c.file);
  const std::size_t at = bytes.rfind(c.was);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::string(c.was).size(), std::string(c.becomes).size());
  InPlaceWriter writer(root / c.file);
  MomentWindow window(c.moment, [&] { writer.Write(at, c.becomes); });
  RunResult result = ConvertPrograms({{root / "P.tap", "P.tap"}, {root / "Q.tap", "Q.tap"}},
                                     {ControllerFormat::Fanuc, "", root.path(), root.path()}, window);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "P.tap");
  EXPECT_EQ(result.failures[0].reason, "cannot use \"" + (root / c.file).string() +
                                           "\": it changed while being converted; nothing made from it was kept");
  EXPECT_EQ(ReadBytes(root / "P.ncd"), "old P\r\n");
  EXPECT_EQ(result.converted, Names{"Q.tap"});
  Visible(root.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewrittenWithSameSizeAndTimes,
    ::testing::Values(
        // The header was made from the speed the pre-pass read; the body would
        // cut the block of the new one.
        SameSizeCase{"ProgramAfterThePrePass", "P.tap", Moment::kAfterThePrePass, "S8000", "S9000"},
        SameSizeCase{"ProgramAheadOfTheBodyPass", "P.tap", Moment::kAtTheFirstBodyLine, "S8000", "S9000"},
        SameSizeCase{"HeaderTemplateDuringTheBody", "fanuc.h", Moment::kAtTheFirstBodyLine, "O1000", "O2000"},
        SameSizeCase{"FooterTemplateDuringTheBody", "fanuc.f", Moment::kAtTheFirstBodyLine, "M05", "M09"}),
    [](const ::testing::TestParamInfo<SameSizeCase>& tc) { return std::string(tc.param.name); });

// A CAM system still writing the program while the command line converts it.
TEST(ChangedWhileConverted, AProgramGrowingThroughTheRunIsNeverWrittenAsIfWhole) {
  TempDir root;
  WriteFanucTemplates(root.path());
  WriteBytes(root / "P.tap", Program(8 * 1024 * 1024));
  std::atomic<bool> stop{false};
  std::atomic<int> appends{0};
  std::thread writer([&] {
    while (!stop) {
      Append(root / "P.tap", "G1 X1. Y1. F100\r\n");
      ++appends;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (appends == 0) std::this_thread::yield();
  CliOutcome run = RunCli(ConvertArgs(root.path(), root.path(), {root / "P.tap"}));
  stop = true;
  writer.join();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "changed while being converted")) << run.err;
  EXPECT_EQ(Visible(root.path()), (Names{"P.tap", "fanuc.f", "fanuc.h"}));
}

// A CAM post writing a long program in large pieces with pauses between
// them: a conversion that runs between two pieces sees a file that holds
// still, and its last block cut anywhere ("G1 X57.0 " where the block goes
// on). Every run while the program is written either fails as changed, or
// converts it with the finding that it may be cut short, which `check`
// refuses; once the program is whole it converts with no finding.
TEST(ChangedWhileConverted, AProgramWrittenInPiecesIsNeverConvertedCutShortInSilence) {
  constexpr std::size_t kPiece = 4 * 1024 * 1024;
  TempDir root;
  WriteFanucTemplates(root.path());
  const std::string program = Program(51 * 1000 * 1000);
  WriteBytes(root / "P.tap", program.substr(0, kPiece));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (std::size_t at = kPiece; at < program.size(); at += kPiece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      Append(root / "P.tap", program.substr(at, kPiece));
    }
    written = true;
  });
  int cutShortSaid = 0;
  int runs = 0;
  while (!written) {
    const bool check = runs % 2 == 1;
    const std::vector<std::string> args =
        check ? std::vector<std::string>{"check", "-f", "fanuc", "-t", root.path().string(), "--", (root / "P.tap").string()}
              : ConvertArgs(root.path(), root.path(), {root / "P.tap"});
    const CliOutcome run = RunCli(args);
    ++runs;
    if (Mentions(run.err, "changed while")) {
      EXPECT_EQ(run.exitCode, 1) << run.err;
      continue;
    }
    if (written) break;  // the program may have been whole for this run
    ++cutShortSaid;
    EXPECT_TRUE(Mentions(run.err, "may be cut short, or still being written")) << run.err;
    EXPECT_EQ(run.exitCode, check ? 1 : 0) << run.err;
  }
  writer.join();
  EXPECT_GT(cutShortSaid, 0) << "no run fell between two pieces in " << runs << " runs";
  const CliOutcome whole = RunCli(ConvertArgs(root.path(), root.path(), {root / "P.tap"}));
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_FALSE(Mentions(whole.err, "cut short")) << whole.err;
}

TEST(OwnOutput, AnInputThatIsItsOwnOutputIsRefused) {
  TempDir root;
  WriteFanucTemplates(root / "t");
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  WriteBytes(root / "out" / "A.ncd", "the converted program\r\n");
  fs::create_symlink(root / "out" / "A.ncd", root / "in" / "A.tap");
  CliOutcome run = RunCli(ConvertArgs(root / "t", root / "out", {root / "in" / "A.tap"}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "same file as its output")) << run.err;
  EXPECT_EQ(ReadBytes(root / "out" / "A.ncd"), "the converted program\r\n");
}

TEST(OwnOutput, OneNameThroughALinkIsToldApartFromAnotherProgram) {
  TempDir root;
  WriteFanucTemplates(root / "t");
  fs::create_directories(root / "elsewhere" / "x");
  fs::create_directories(root / "out");
  WriteLines(root / "a.tap", {"G1 X1."});
  WriteLines(root / "elsewhere" / "a.tap", {"G1 X2."});
  fs::create_directory_symlink(root / "elsewhere" / "x", root / "sub");
  // "sub/../a.tap" reads as "a.tap" but names elsewhere/a.tap.
  CliOutcome run = RunCli(ConvertArgs(root / "t", root / "out", {root / "a.tap", root.path() / "sub/../a.tap"}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "would replace a.ncd")) << run.err;
  EXPECT_TRUE(Mentions(ReadBytes(root / "out" / "a.ncd"), "G1 X1.")) << "the first program's output stays";
  // The same program under two spellings is converted twice, as the window's list would.
  CliOutcome same = RunCli(ConvertArgs(root / "t", root / "out", {root / "a.tap", root.path() / "." / "a.tap"}));
  EXPECT_EQ(same.exitCode, 0) << same.err;
}

TEST(Limits, ALineLongerThanSixteenMebibytesFailsNamingIt) {
  TempDir root;
  WriteFanucTemplates(root.path());
  WriteBytes(root / "P.tap", "%\r\nG1 X1.\r\n( " + std::string(17 * 1024 * 1024, 'X') + " )\r\nM30\r\n");
  WriteBytes(root / "P.ncd", "old\r\n");
  CliOutcome run = RunCli(ConvertArgs(root.path(), root.path(), {root / "P.tap"}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "line 3 is longer than 16 MiB")) << run.err;
  EXPECT_EQ(ReadBytes(root / "P.ncd"), "old\r\n");
}

TEST(Limits, TheLongestLegalNameIsWritten) {
  TempDir root;
  WriteFanucTemplates(root.path());
  const std::string stem(251, 'L');  // "LLL...L.ncd" is 255 bytes, the most a name may have
  WriteLines(root / (stem + ".tap"), {"G1 X1."});
  CliOutcome run = RunCli(ConvertArgs(root.path(), root.path(), {root / (stem + ".tap")}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(root / (stem + ".ncd")));
  EXPECT_EQ(RunCli(ModifyArgs({root / (stem + ".ncd")})).exitCode, 0);
}

// A run stopped by a signal once its output is being written: the status a
// shell expects, and nothing half-written left.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, LeavesNothingAndExitsWith128PlusTheSignal) {
  TempDir root;
  WriteFanucTemplates(root.path());
  WriteBytes(root / "P.tap", Program(16 * 1024 * 1024));
  WriteBytes(root / "P.ncd", "old\r\n");
  std::vector<std::string> args = ConvertArgs(root.path(), root.path(), {root / "P.tap"});
  args.insert(args.begin(), CliPath().string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Wait for its part file: the handlers are in place long before it exists.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : FileNames(root.path())) writing = writing || IsHiddenTemporary(name);
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << "the conversion never started writing";
  ::kill(pid, GetParam());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping";
  EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
  EXPECT_EQ(Visible(root.path()), (Names{"P.ncd", "P.tap", "fanuc.f", "fanuc.h"}));
  EXPECT_EQ(ReadBytes(root / "P.ncd"), "old\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& tc) {
                           return std::string(tc.param == SIGINT ? "Interrupt" : tc.param == SIGHUP ? "Hangup" : "Terminate");
                         });

}  // namespace
}  // namespace trelvane::test_support

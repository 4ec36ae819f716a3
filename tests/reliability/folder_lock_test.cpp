// trelvane-cli convert and modify at the output folder's lock. Where the
// folder cannot be locked at all (a network share answering flock with
// ENOLCK, broken by the fault shim), the command says so, once, and goes on;
// with --strict it writes nothing and fails. While the command waits for a
// lock another command holds (the test holds it here), a stop signal ends
// the wait at once: nothing is written, and the exit status is the stop's.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

enum class Command { kConvert, kModify };

const char* Name(Command command) { return command == Command::kConvert ? "convert" : "modify"; }

// A program of the workshop's own shape, in which the checks find nothing:
// --strict then refuses only for the lock.
std::string CleanProgram(int variant) {
  std::string text = "%\r\n:0001\r\n( PART " + std::to_string(variant) +
                     " )\r\nG91 G28 X0 Y0 Z0\r\nG40 G17 G80 G49\r\nT1 M6\r\nG54 G90 T0\r\nG0 X30. Y0.\r\n"
                     "G43 Z30. H1\r\nS1200 M3\r\nG0 G90 Z2.\r\n";
  for (int i = 0; i < 2000; ++i) {
    text += "G1 X" + std::to_string(i % 97) + ". Y" + std::to_string(variant) + ". F120\r\n";
  }
  return text + "G0 Z30.\r\nG91 G28 Z0\r\nG49 H0\r\nG28 X0 Y0\r\nM30\r\n%\r\n";
}

// The output folder's lock, held by the test as another command would hold it.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << folder;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << "the test could not take the folder's lock";
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFanucTemplates(templates);
    fs::create_directories(in);
    fs::create_directories(out);
    for (int i = 1; i <= 2; ++i) {
      WriteBytes(in / ("P" + std::to_string(i) + ".tap"), CleanProgram(i));
      WriteBytes(out / ("P" + std::to_string(i) + ".ncd"), FeedProgram(i));
    }
  }

  // The command on the two programs, its output in `folder`.
  std::vector<std::string> Args(Command command, const fs::path& folder, bool strict) const {
    std::vector<std::string> args =
        command == Command::kConvert ? ConvertArgs(templates, folder, {in / "P1.tap", in / "P2.tap"})
                                     : ModifyArgs({folder / "P1.ncd", folder / "P2.ncd"});
    if (strict) args.insert(args.begin() + 1, "--strict");
    return args;
  }

  // What out/ holds after the command ran there without any fault.
  FolderState Fresh(Command command) const {
    TempDir clean;
    CopyFiles(out, clean.path());
    CliOutcome run = RunCli(Args(command, clean.path(), false));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFolder(clean.path());
  }

  TempDir root;
  fs::path templates = root / "templates";
  fs::path in = root / "in";
  fs::path out = root / "out";
  fs::path log = root / "calls.log";
  fs::path waiting = root / "waiting";
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// --- A folder that cannot be locked ----------------------------------------------

struct NoLockCase {
  const char* name;
  Command command;
  const char* error;   // what flock answers, by the shim
  const char* reason;  // the system's text for it
  bool strict;
};

void PrintTo(const NoLockCase& c, std::ostream* os) { *os << c.name; }

class NoLock : public FolderLockTest, public ::testing::WithParamInterface<NoLockCase> {};

TEST_P(NoLock, WarnsOnceAndGoesOnOrUnderStrictWritesNothing) {
  const NoLockCase& c = GetParam();
  const FolderState before = ReadFolder(out);
  const FolderState fresh = Fresh(c.command);
  CliOptions options;
  options.environment = ShimEnvironment(out, log);
  options.environment.push_back(std::string("TRELVANE_FAULT_FAIL_FLOCK=") + c.error);

  CliOutcome run = RunCli(Args(c.command, out, c.strict), options);

  const std::string cannot = "the folder \"" + out.string() + "\" could not be locked (" + c.reason + ")";
  EXPECT_TRUE(Mentions(run.err, cannot)) << run.err;
  if (c.strict) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_FALSE(Mentions(run.err, "warning: the folder")) << run.err;
    EXPECT_TRUE(ReadFolder(out) == before) << Differences(ReadFolder(out), before);
  } else {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Mentions(run.err, "trelvane-cli: warning: " + cannot + "; its programs were replaced without the lock"))
        << run.err;
    EXPECT_EQ(Occurrences(run.err, "could not be locked"), 1u) << "once per folder: " << run.err;
    EXPECT_TRUE(ReadFolder(out) == fresh) << Differences(ReadFolder(out), fresh);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flock, NoLock,
    ::testing::Values(NoLockCase{"ConvertNoLocksAvailable", Command::kConvert, "ENOLCK", "No locks available", false},
                      NoLockCase{"ModifyNoLocksAvailable", Command::kModify, "ENOLCK", "No locks available", false},
                      NoLockCase{"ConvertLocksNotSupported", Command::kConvert, "EOPNOTSUPP",
                                 "Operation not supported", false},
                      NoLockCase{"ModifyLockRefused", Command::kModify, "EINVAL", "Invalid argument", false},
                      NoLockCase{"StrictConvert", Command::kConvert, "ENOLCK", "No locks available", true},
                      NoLockCase{"StrictModify", Command::kModify, "ENOLCK", "No locks available", true}),
    [](const ::testing::TestParamInfo<NoLockCase>& tc) { return std::string(tc.param.name); });

// --- A stop while the lock is waited for ------------------------------------------

struct StopCase {
  const char* name;
  Command command;
  int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopWhileWaiting : public FolderLockTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhileWaiting, EndsTheWaitWithTheStopsStatusAndWritesNothing) {
  const StopCase& c = GetParam();
  const FolderState before = ReadFolder(out);
  CliOptions options;
  options.environment = ShimEnvironment(out, log);
  options.environment.push_back("TRELVANE_FAULT_WAIT_FLAG=" + waiting.string());
  HeldLock other(out);
  CliProcess command(Args(c.command, out, false), options);
  for (int tries = 0; tries < 6000 && !fs::exists(waiting) && !command.Ended(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(waiting)) << Name(c.command) << " never waited for the lock";

  ASSERT_EQ(::kill(command.pid(), c.signal), 0);
  // The other command is done: one that did not stop would write now.
  other.Release();
  CliOutcome run = command.Wait();

  EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
  EXPECT_TRUE(Mentions(run.err, "interrupted")) << run.err;
  EXPECT_TRUE(ReadFolder(out) == before) << Differences(ReadFolder(out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lock, StopWhileWaiting,
    ::testing::Values(StopCase{"ConvertCtrlC", Command::kConvert, SIGINT},
                      StopCase{"ConvertTerminated", Command::kConvert, SIGTERM},
                      StopCase{"ModifyCtrlC", Command::kModify, SIGINT},
                      StopCase{"ModifyTerminalClosed", Command::kModify, SIGHUP}),
    [](const ::testing::TestParamInfo<StopCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane::test_support

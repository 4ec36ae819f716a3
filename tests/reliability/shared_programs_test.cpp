// Two trelvane-cli modify runs that share a program, p.ncd: the first with
// feed 111 on p and q, the second with feed 222 on p and r. Each writes its
// rewrite of p into p.tmp; held by the fault shim at chosen calls, they
// meet there in every order that matters, and a file of someone else's may
// take p.tmp's place. Whatever a run installs is its own rewrite, or it
// fails and says so; a p.tmp it did not make is never overwritten.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ModifyFeed(const std::string& feed, const std::vector<fs::path>& programs) {
  std::vector<std::string> args = {"modify", "--feed", feed, "--"};
  for (const fs::path& program : programs) args.push_back(program.string());
  return args;
}

std::vector<std::string> First(const fs::path& folder) {
  return ModifyFeed("111", {folder / "p.ncd", folder / "q.ncd"});
}
std::vector<std::string> Second(const fs::path& folder) {
  return ModifyFeed("222", {folder / "p.ncd", folder / "r.ncd"});
}

// When a run is held: before the shim's watched call it picks, or not at all.
using CallPick = std::function<bool(const ShimCall&)>;

CallPick RenameTo(const std::string& name) {
  return [name](const ShimCall& call) { return call.call == "rename" && fs::path(call.newPath).filename() == name; };
}
CallPick FirstCall() {
  return [](const ShimCall&) { return true; };
}

struct SharedProgramCase {
  const char* name;
  bool secondStartsFirst;  // the second run is held before it writes anything, the first then starts
  CallPick firstHeldAt;
  CallPick secondHeldAt;   // null: the second run is not started
  std::function<void(const fs::path& out)> whileHeld;  // once both are held, or have ended
  int firstExit;
  int secondExit;
  const char* mention;       // in the run that fails
  const char* pHolds;        // "first" or "old"
  const char* tmpLeft;       // what p.tmp holds afterwards, or null for none
};

void PrintTo(const SharedProgramCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kSomeonesTmp = "someone's own notes\r\n";

class SharedProgram : public ::testing::TestWithParam<SharedProgramCase> {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    WriteBytes(out / "p.ncd", FeedProgram(1));
    WriteBytes(out / "q.ncd", FeedProgram(2));
    WriteBytes(out / "r.ncd", FeedProgram(3));
  }

  // The run's rewrite of out/'s programs, made in a copy of out/.
  FolderState Rewritten(const std::function<std::vector<std::string>(const fs::path&)>& args) const {
    TempDir clean;
    CopyFiles(out, clean.path());
    CliOutcome run = RunCli(args(clean.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFolder(clean.path());
  }

  // The number of the shim's watched call that `pick` picks first in a run
  // of `args` on a copy of out/: a run on out/ makes the same calls.
  long CallOf(const std::function<std::vector<std::string>(const fs::path&)>& args, const CallPick& pick) const {
    TempDir copy;
    CopyFiles(out, copy.path());
    const fs::path calls = copy / "calls.log";
    CliOptions options;
    options.environment = ShimEnvironment(copy.path(), calls);
    CliOutcome run = RunCli(args(copy.path()), options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const ShimCall& call : ReadShimLog(calls)) {
      if (pick(call)) return call.number;
    }
    ADD_FAILURE() << "the shim saw no such call";
    return 0;
  }

  // Starts `args` on out/, held just before watched call `at` until `flag`
  // is removed; returns once it is held there, or has ended.
  std::unique_ptr<CliProcess> StartHeld(const std::vector<std::string>& args, long at, const fs::path& flag,
                                        const fs::path& calls) const {
    CliOptions options;
    options.environment = ShimEnvironment(out, calls);
    options.environment.push_back("TRELVANE_FAULT_PAUSE_AT=" + std::to_string(at));
    options.environment.push_back("TRELVANE_FAULT_PAUSE_FLAG=" + flag.string());
    auto run = std::make_unique<CliProcess>(args, options);
    for (int tries = 0; tries < 6000 && !fs::exists(flag) && !run->Ended(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run;
  }

  TempDir root;
  fs::path out = root / "out";
  fs::path firstFlag = root / "first-held";
  fs::path secondFlag = root / "second-held";
};

TEST_P(SharedProgram, EachRunInstallsOnlyItsOwnRewriteOrFailsSayingSo) {
  const SharedProgramCase& c = GetParam();
  const FolderState old = ReadFolder(out);
  const FolderState first = Rewritten(First);
  const FolderState second = Rewritten(Second);
  const long firstAt = CallOf(First, c.firstHeldAt);
  const long secondAt = c.secondHeldAt ? CallOf(Second, c.secondHeldAt) : 0;

  std::unique_ptr<CliProcess> firstRun;
  std::unique_ptr<CliProcess> secondRun;
  if (c.secondStartsFirst) {
    secondRun = StartHeld(Second(out), secondAt, secondFlag, root / "second.log");
    ASSERT_TRUE(fs::exists(secondFlag)) << "the second run was not held";
  }
  firstRun = StartHeld(First(out), firstAt, firstFlag, root / "first.log");
  ASSERT_TRUE(fs::exists(firstFlag)) << "the first run was not held";
  if (c.secondHeldAt && !c.secondStartsFirst) {
    secondRun = StartHeld(Second(out), secondAt, secondFlag, root / "second.log");
  }
  if (c.whileHeld) c.whileHeld(out);
  // The second run, held before it wrote anything, goes first; otherwise the
  // first run, held with its p.tmp made, replaces before the second does.
  if (c.secondStartsFirst) {
    fs::remove(secondFlag);
    secondRun->Wait();
  }
  fs::remove(firstFlag);
  const CliOutcome firstEnd = firstRun->Wait();
  fs::remove(secondFlag);
  const CliOutcome secondEnd = secondRun ? secondRun->Wait() : CliOutcome{};

  EXPECT_EQ(firstEnd.exitCode, c.firstExit) << firstEnd.err;
  if (secondRun) {
    EXPECT_EQ(secondEnd.exitCode, c.secondExit) << secondEnd.err;
  }
  const std::string& failed = c.firstExit != 0 ? firstEnd.err : secondEnd.err;
  EXPECT_TRUE(Mentions(failed, c.mention)) << failed;
  EXPECT_TRUE(Mentions(failed, "no program was changed")) << failed;

  FolderState expected = old;
  const bool firstDone = std::string(c.pHolds) == "first";
  expected["p.ncd"] = firstDone ? first.at("p.ncd") : old.at("p.ncd");
  expected["q.ncd"] = firstDone ? first.at("q.ncd") : old.at("q.ncd");
  if (c.tmpLeft) expected["p.tmp"] = c.tmpLeft;
  const FolderState after = ReadFolder(out);
  EXPECT_TRUE(after == expected) << Differences(after, expected);
  // What each reported: a run that succeeded holds its rewrite in every program it was given.
  if (firstEnd.exitCode == 0) {
    EXPECT_TRUE(after.at("p.ncd") == first.at("p.ncd")) << "p.ncd is not the rewrite the first run reported";
  }
  if (secondRun && secondEnd.exitCode == 0) {
    EXPECT_TRUE(after.at("r.ncd") == second.at("r.ncd")) << "r.ncd is not the rewrite the second run reported";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modify, SharedProgram,
    ::testing::Values(
        // The second run starts while the first's p.tmp waits for its turn:
        // it would write its own rewrite there, and the first would install it.
        SharedProgramCase{"SecondStartsWhileTheFirstsTmpIsThere", false, RenameTo("q.tmp"), RenameTo("r.tmp"),
                          nullptr, 0, 1, "p.ncd: p.tmp is in the way: Modify writes its rewrite of p.ncd there; "
                          "move or delete it", "first", nullptr},
        // The second run has looked and found no p.tmp; the first's appears
        // before the second's is complete.
        SharedProgramCase{"TheFirstsTmpAppearsWhileTheSecondRewrites", true, RenameTo("q.tmp"), FirstCall(), nullptr,
                          0, 1, "p.ncd: p.tmp appeared while p.ncd was being rewritten (another Modify of it, "
                          "perhaps); that file was left as it is", "first", nullptr},
        // Someone saves a file of their own as p.tmp while the first run
        // rewrites q: it is not the first run's rewrite, and stays as it is.
        SharedProgramCase{"TheTmpIsReplacedBeforeItsTurn", false, RenameTo("q.tmp"), nullptr,
                          [](const fs::path& out) {
                            WriteBytes(out / "notes.new", kSomeonesTmp);
                            fs::rename(out / "notes.new", out / "p.tmp");
                          },
                          1, 0, "p.ncd: p.tmp is no longer its rewrite: another file took that name", "old",
                          kSomeonesTmp}),
    [](const ::testing::TestParamInfo<SharedProgramCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane::test_support

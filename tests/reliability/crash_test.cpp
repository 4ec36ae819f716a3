// trelvane-cli killed with SIGKILL just before each call that changes a file
// (the fault shim counts them in a clean run first, then the command is run
// again and again, dying one call later each time). Whenever it dies, every
// ".ncd" holds exactly its old bytes or its new ones, and whatever else it
// left is either a hidden temporary file, which no "*.ncd" or "*.tmp"
// pattern takes for a program, or for Modify a ".tmp" holding the complete
// rewrite of its program (which the next Modify of that program refuses to
// overwrite, naming it).

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargeProgram = 600 * 1024;  // several writes of the writer's buffer each

class KilledTest : public ::testing::Test {
 protected:
  // Runs `args` in a fresh copy of `before` in out/, dying before watched call
  // `killAt` (0: not at all). Returns what out/ holds afterwards.
  FolderState RunFrom(const fs::path& before, const std::vector<std::string>& args, long killAt,
                      CliOutcome& outcome, const std::vector<std::string>& faults = {}) {
    fs::remove_all(out);
    CopyFiles(before, out);
    fs::remove(log);
    CliOptions options;
    options.environment = ShimEnvironment(out, log);
    options.environment.insert(options.environment.end(), faults.begin(), faults.end());
    if (killAt > 0) options.environment.push_back("TRELVANE_FAULT_KILL_AT=" + std::to_string(killAt));
    outcome = RunCli(args, options);
    return ReadFolder(out);
  }

  TempDir root;
  fs::path out = root / "out";
  fs::path log = root / "calls.log";
};

// How many of `names` hold their new bytes in `state`; fails the test for
// any that holds neither its old nor its new bytes.
int CountNew(const FolderState& state, const FolderState& old, const FolderState& fresh,
             const std::vector<std::string>& names, long killAt) {
  int count = 0;
  for (const std::string& name : names) {
    auto it = state.find(name);
    const bool isNew = it != state.end() && it->second == fresh.at(name);
    const bool isOld = old.count(name) ? it != state.end() && it->second == old.at(name) : it == state.end();
    EXPECT_TRUE(isNew || isOld) << name << " is neither old nor new after a kill at call " << killAt;
    count += isNew;
  }
  return count;
}

// Fails the test for anything in `state` that is not a program, a hidden
// temporary file, or a ".tmp" holding the whole rewrite of its program.
void ExpectOnlyHiddenOrWholeTmp(const FolderState& state, const FolderState& fresh, long killAt, bool& tmpLeft) {
  for (const auto& [name, bytes] : state) {
    if (fresh.count(name)) continue;
    const std::string program = name.size() > 4 ? name.substr(0, name.size() - 4) + ".ncd" : "";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 && fresh.count(program)) {
      EXPECT_EQ(bytes, fresh.at(program)) << name << " after a kill at call " << killAt << " is not a whole rewrite";
      tmpLeft = true;
    } else {
      EXPECT_TRUE(IsHiddenTemporary(name)) << name << " left after a kill at call " << killAt;
    }
  }
}

TEST_F(KilledTest, ConvertKilledAnywhereLeavesEveryProgramOldOrNew) {
  const fs::path templates = root / "templates", before = root / "before";
  WriteFanucTemplates(templates);
  fs::create_directories(before);
  std::vector<fs::path> inputs;
  for (const char* stem : {"A", "B", "C"}) {
    inputs.push_back(root / (std::string(stem) + ".tap"));
    WriteBytes(inputs.back(), Program(kLargeProgram, stem[0]));
  }
  WriteBytes(before / "A.ncd", "yesterday's A\r\n");
  WriteBytes(before / "B.ncd", "yesterday's B\r\n");  // C.ncd is new
  const std::vector<std::string> args = ConvertArgs(templates, out, inputs);
  const std::vector<std::string> programs = {"A.ncd", "B.ncd", "C.ncd"};
  const FolderState old = ReadFolder(before);

  CliOutcome clean;
  const FolderState fresh = RunFrom(before, args, 0, clean);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_EQ(CountNew(fresh, old, fresh, programs, 0), 3);
  const long calls = static_cast<long>(ReadShimLog(log).size());
  ASSERT_GE(calls, 3 * 5) << "the shim saw too few calls to have watched the run";

  int lastCount = 0;
  std::vector<bool> seen(4, false);
  bool hiddenLeft = false;
  for (long k = 1; k <= calls; ++k) {
    CliOutcome killed;
    const FolderState state = RunFrom(before, args, k, killed);
    ASSERT_EQ(killed.signal, SIGKILL) << "call " << k << ": " << killed.err;
    const int count = CountNew(state, old, fresh, programs, k);
    EXPECT_GE(count, lastCount) << "programs are finished in order; call " << k;
    lastCount = count;
    seen[static_cast<std::size_t>(count)] = true;
    for (const auto& [name, bytes] : state) {
      if (name == "A.ncd" || name == "B.ncd" || name == "C.ncd") continue;
      EXPECT_TRUE(IsHiddenTemporary(name)) << name << " left after a kill at call " << k;
      hiddenLeft = true;
    }
  }
  EXPECT_EQ(seen, std::vector<bool>(4, true)) << "kills before, between and after the programs";
  EXPECT_TRUE(hiddenLeft) << "no kill landed while a program was being written";
}

TEST_F(KilledTest, ModifyKilledAnywhereLeavesEveryProgramOldOrNewAndAnyTmpWhole) {
  const fs::path before = root / "before";
  fs::create_directories(before);
  const std::vector<std::string> programs = {"P1.ncd", "P2.ncd", "P3.ncd"};
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    WriteBytes(before / programs[i], Program(kLargeProgram, static_cast<int>(i)));
    paths.push_back(out / programs[i]);
  }
  const std::vector<std::string> args = ModifyArgs(paths);
  const FolderState old = ReadFolder(before);

  CliOutcome clean;
  const FolderState fresh = RunFrom(before, args, 0, clean);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_EQ(CountNew(fresh, old, fresh, programs, 0), 3);
  for (const std::string& name : programs) ASSERT_NE(fresh.at(name), old.at(name)) << "Modify changed nothing";
  const long calls = static_cast<long>(ReadShimLog(log).size());
  ASSERT_GE(calls, 3 * 4) << "the shim saw too few calls to have watched the run";

  int lastCount = 0;
  std::vector<bool> seen(4, false);
  bool tmpLeft = false;
  for (long k = 1; k <= calls; ++k) {
    CliOutcome killed;
    const FolderState state = RunFrom(before, args, k, killed);
    ASSERT_EQ(killed.signal, SIGKILL) << "call " << k << ": " << killed.err;
    const int count = CountNew(state, old, fresh, programs, k);
    EXPECT_GE(count, lastCount) << "call " << k;
    lastCount = count;
    seen[static_cast<std::size_t>(count)] = true;
    ExpectOnlyHiddenOrWholeTmp(state, fresh, k, tmpLeft);
  }
  EXPECT_EQ(seen, std::vector<bool>(4, true)) << "kills before, during and after the replacement";
  EXPECT_TRUE(tmpLeft) << "no kill landed between a .tmp's completion and its rename";
}

TEST_F(KilledTest, ModifyKilledWhilePuttingProgramsBackLeavesEachOldOrNew) {
  // The last rename is refused, so the first two programs are put back; a
  // kill may land anywhere in that, and the put-backs go last first.
  const fs::path before = root / "before";
  fs::create_directories(before);
  const std::vector<std::string> programs = {"P1.ncd", "P2.ncd", "P3.ncd"};
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    WriteBytes(before / programs[i], Program(kLargeProgram / 4, static_cast<int>(i)));
    paths.push_back(out / programs[i]);
  }
  const std::vector<std::string> args = ModifyArgs(paths);
  const std::vector<std::string> faults = {"TRELVANE_FAULT_FAIL_RENAME=*/P3.tmp -> " + (out / "P3.ncd").string()};
  const FolderState old = ReadFolder(before);
  CliOutcome clean;
  const FolderState fresh = RunFrom(before, args, 0, clean);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;

  CliOutcome refused;
  const FolderState putBack = RunFrom(before, args, 0, refused, faults);
  ASSERT_TRUE(putBack == old) << Differences(putBack, old) << "\n" << refused.err;
  ASSERT_EQ(refused.exitCode, 1) << refused.err;
  const std::vector<ShimCall> calls = ReadShimLog(log);
  long firstPutBack = 0, lastCall = 0;
  for (const ShimCall& call : calls) {
    lastCall = std::max(lastCall, call.number);  // the log also says which call failed
    if (call.call == "rename" && IsHiddenTemporary(fs::path(call.path).filename().string()) &&
        fs::path(call.newPath).extension() == ".ncd") {
      firstPutBack = firstPutBack ? firstPutBack : call.number;
    }
  }
  ASSERT_GT(firstPutBack, 0) << "nothing was put back";

  std::vector<bool> seen(3, false);
  bool tmpLeft = false;
  for (long k = 1; k <= lastCall; ++k) {
    CliOutcome killed;
    const FolderState state = RunFrom(before, args, k, killed, faults);
    ASSERT_EQ(killed.signal, SIGKILL) << "call " << k << ": " << killed.err;
    const int count = CountNew(state, old, fresh, programs, k);
    EXPECT_LE(count, 2) << "P3 was refused its rename; call " << k;
    if (k >= firstPutBack) seen[static_cast<std::size_t>(count)] = true;
    ExpectOnlyHiddenOrWholeTmp(state, fresh, k, tmpLeft);
  }
  EXPECT_EQ(seen, std::vector<bool>(3, true)) << "kills before, between and after the put-backs";
}

}  // namespace
}  // namespace trelvane::test_support

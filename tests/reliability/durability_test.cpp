// What reaches the disk and in which order, as the fault shim sees the calls:
// a program's temporary file is flushed (fsync) before it is renamed over the
// program, and the folder is flushed after the rename, so a success that was
// reported survives a power cut. A flush that fails fails its program.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/part_names.h"
#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<ShimCall>;

// The number of the first call of that kind on `path` after call `after`; 0 when none.
long First(const Calls& calls, const std::string& kind, const std::string& path, long after = 0) {
  for (const ShimCall& c : calls) {
    if (c.number > after && c.call == kind && c.path == path) return c.number;
  }
  return 0;
}

// The number of the last call of that kind on `path`; 0 when none.
long Last(const Calls& calls, const std::string& kind, const std::string& path) {
  long last = 0;
  for (const ShimCall& c : calls) {
    if (c.call == kind && c.path == path) last = c.number;
  }
  return last;
}

// The rename whose new name is `target`.
const ShimCall* RenameTo(const Calls& calls, const std::string& target) {
  for (const ShimCall& c : calls) {
    if (c.call == "rename" && c.newPath == target) return &c;
  }
  return nullptr;
}

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFanucTemplates(templates);
    fs::create_directories(out);
    for (const char* stem : {"A", "B", "C"}) WriteBytes(root / (std::string(stem) + ".tap"), Program(4000, stem[0]));
  }

  CliOutcome Run(const std::vector<std::string>& args, const std::string& failFsync = {}) {
    CliOptions options;
    options.environment = ShimEnvironment(out, log);
    if (!failFsync.empty()) options.environment.push_back("TRELVANE_FAULT_FAIL_FSYNC=" + failFsync);
    return RunCli(args, options);
  }

  std::vector<std::string> Convert() {
    return ConvertArgs(templates, out, {root / "A.tap", root / "B.tap", root / "C.tap"});
  }

  TempDir root;
  fs::path templates = root / "templates";
  fs::path out = root / "out";
  fs::path log = root / "calls.log";
};

TEST_F(DurabilityTest, ConvertFlushesEachProgramBeforeItsRenameAndTheFolderAfter) {
  CliOutcome run = Run(Convert());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Calls calls = ReadShimLog(log);
  for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) {
    SCOPED_TRACE(name);
    const ShimCall* rename = RenameTo(calls, (out / name).string());
    ASSERT_NE(rename, nullptr);
    EXPECT_TRUE(IsHiddenTemporary(fs::path(rename->path).filename().string())) << rename->path;
    const long lastWrite = Last(calls, "write", rename->path);
    const long flush = First(calls, "fsync", rename->path);
    EXPECT_GT(lastWrite, 0);
    EXPECT_GT(flush, lastWrite) << "flushed before its last write";
    EXPECT_LT(flush, rename->number) << "renamed before it was flushed";
    EXPECT_GT(First(calls, "fsync", out.string(), rename->number), 0) << "the folder was not flushed after the rename";
  }
}

// A long program goes to the disk while it is written (a flush before its
// last write), and is flushed once more after its last write, before its
// rename. The first flush failing fails the program, though the disk
// reports the failure only once: the flush that ends the program succeeds.
class LongProgramTest : public DurabilityTest {
 protected:
  void SetUp() override {
    DurabilityTest::SetUp();
    WriteBytes(root / "L.tap", Program(40 * 1024 * 1024));  // past two stretches
  }
  std::vector<std::string> ConvertLong() { return ConvertArgs(templates, out, {root / "L.tap"}); }
};

TEST_F(LongProgramTest, IsFlushedWhileWrittenAndAgainAfterItsLastWrite) {
  CliOutcome run = Run(ConvertLong());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Calls calls = ReadShimLog(log);
  const ShimCall* rename = RenameTo(calls, (out / "L.ncd").string());
  ASSERT_NE(rename, nullptr);
  const long lastWrite = Last(calls, "write", rename->path);
  EXPECT_LT(First(calls, "fsync", rename->path), lastWrite) << "not flushed while it was written";
  EXPECT_GT(Last(calls, "fsync", rename->path), lastWrite) << "not flushed after its last write";
  EXPECT_LT(Last(calls, "fsync", rename->path), rename->number);
}

TEST_F(LongProgramTest, AFlushThatFailsOnceFailsTheProgram) {
  WriteBytes(out / "L.ncd", "yesterday's L.ncd");
  CliOptions options;
  options.environment = ShimEnvironment(out, log);
  options.environment.push_back("TRELVANE_FAULT_FAIL_FSYNC=" + (out / (PartNamePrefix("L.ncd") + "*")).string());
  options.environment.push_back("TRELVANE_FAULT_FAIL_FSYNC_TIMES=1");
  CliOutcome run = RunCli(ConvertLong(), options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "L.ncd") && Mentions(run.err, "Input/output error")) << run.err;
  const FolderState expected = {{"L.ncd", "yesterday's L.ncd"}};
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
}

// Modify's rewrite of a long program goes to the disk the same way: flushed
// while it is written and again after its last write, before it becomes the
// ".tmp"; the first flush failing fails the command, and the program keeps
// its bytes.
TEST_F(LongProgramTest, ModifyIsFlushedWhileWrittenAndAgainAfterItsLastWrite) {
  ASSERT_EQ(RunCli(ConvertLong()).exitCode, 0);
  CliOutcome run = Run(ModifyArgs({out / "L.ncd"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Calls calls = ReadShimLog(log);
  const ShimCall* toTmp = RenameTo(calls, (out / "L.tmp").string());
  ASSERT_NE(toTmp, nullptr);
  const long lastWrite = Last(calls, "write", toTmp->path);
  EXPECT_LT(First(calls, "fsync", toTmp->path), lastWrite) << "not flushed while it was written";
  EXPECT_GT(Last(calls, "fsync", toTmp->path), lastWrite) << "not flushed after its last write";
  EXPECT_LT(Last(calls, "fsync", toTmp->path), toTmp->number);
}

TEST_F(LongProgramTest, AModifyFlushThatFailsOnceChangesNoProgram) {
  ASSERT_EQ(RunCli(ConvertLong()).exitCode, 0);
  const FolderState expected = ReadFolder(out);
  CliOptions options;
  options.environment = ShimEnvironment(out, log);
  options.environment.push_back("TRELVANE_FAULT_FAIL_FSYNC=" + (out / (PartNamePrefix("L.tmp") + "*")).string());
  options.environment.push_back("TRELVANE_FAULT_FAIL_FSYNC_TIMES=1");
  CliOutcome run = RunCli(ModifyArgs({out / "L.ncd"}), options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "L.ncd") && Mentions(run.err, "Input/output error")) << run.err;
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
}

TEST_F(DurabilityTest, ModifyFlushesEveryTmpBeforeAnyRenameOverAProgramAndTheFolderAfter) {
  ASSERT_EQ(RunCli(Convert()).exitCode, 0);
  CliOutcome run = Run(ModifyArgs({out / "A.ncd", out / "B.ncd", out / "C.ncd"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Calls calls = ReadShimLog(log);
  long firstReplace = 0, lastReplace = 0, lastTmp = 0;
  for (const char* stem : {"A", "B", "C"}) {
    SCOPED_TRACE(stem);
    const std::string tmp = (out / (std::string(stem) + ".tmp")).string();
    const ShimCall* toTmp = RenameTo(calls, tmp);
    const ShimCall* toProgram = RenameTo(calls, (out / (std::string(stem) + ".ncd")).string());
    ASSERT_NE(toTmp, nullptr);
    ASSERT_NE(toProgram, nullptr);
    EXPECT_EQ(toProgram->path, tmp);
    EXPECT_TRUE(IsHiddenTemporary(fs::path(toTmp->path).filename().string())) << toTmp->path;
    const long flush = First(calls, "fsync", toTmp->path);
    EXPECT_GT(flush, Last(calls, "write", toTmp->path));
    EXPECT_LT(flush, toTmp->number);
    lastTmp = std::max(lastTmp, toTmp->number);
    firstReplace = firstReplace == 0 ? toProgram->number : std::min(firstReplace, toProgram->number);
    lastReplace = std::max(lastReplace, toProgram->number);
  }
  EXPECT_LT(lastTmp, firstReplace) << "a program was replaced before every rewrite was complete";
  EXPECT_GT(First(calls, "fsync", out.string(), lastReplace), 0) << "the folder was not flushed after the renames";
}

// A flush that fails, by the fault shim: for a temporary file the program
// keeps its old bytes; for the folder the renames are done but not sure to
// last, and the command says so.
struct FailedFlushCase {
  const char* name;
  bool modify;
  const char* failing;         // the target whose part file fails its flush; "" for the folder itself
  std::vector<std::string> newPrograms;  // that hold new bytes afterwards
  std::vector<std::string> mentions;
};

void PrintTo(const FailedFlushCase& c, std::ostream* os) { *os << c.name; }

class FailedFlush : public DurabilityTest, public ::testing::WithParamInterface<FailedFlushCase> {};

TEST_P(FailedFlush, FailsTheProgramAndLeavesNoTemporaryFile) {
  const FailedFlushCase& c = GetParam();
  for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteBytes(out / name, std::string("yesterday's ") + name);
  const FolderState old = ReadFolder(out);
  FolderState fresh;
  {
    TempDir clean;
    CopyFiles(out, clean.path());
    std::vector<fs::path> programs = {clean / "A.ncd", clean / "B.ncd", clean / "C.ncd"};
    ASSERT_EQ(RunCli(c.modify ? ModifyArgs(programs) : ConvertArgs(templates, clean.path(),
                                                                     {root / "A.tap", root / "B.tap", root / "C.tap"}))
                  .exitCode,
              0);
    fresh = ReadFolder(clean.path());
  }

  // The part file the program is written to first, by its hidden name.
  const std::string pattern = *c.failing ? (out / (PartNamePrefix(c.failing) + "*")).string() : out.string();
  CliOutcome run = Run(c.modify ? ModifyArgs({out / "A.ncd", out / "B.ncd", out / "C.ncd"}) : Convert(), pattern);

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "Input/output error")) << run.err;
  for (const std::string& part : c.mentions) EXPECT_TRUE(Mentions(run.err, part)) << run.err;
  FolderState expected = old;
  for (const std::string& name : c.newPrograms) expected[name] = fresh.at(name);
  EXPECT_EQ(ReadFolder(out), expected);
  const Calls calls = ReadShimLog(log);
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const ShimCall& call) { return call.call == "failed"; }))
      << "the shim failed no flush";
}

INSTANTIATE_TEST_SUITE_P(
    Flush, FailedFlush,
    ::testing::Values(
        FailedFlushCase{"ConvertedProgram", false, "B.ncd", {"A.ncd", "C.ncd"}, {"B.tap", "B.ncd"}},
        FailedFlushCase{"ConvertFolder", false, "", {"A.ncd", "B.ncd", "C.ncd"},
                        {"A.tap: written to A.ncd, but cannot flush the folder", "C.tap: written to C.ncd",
                         "a power cut could still bring back its old version"}},
        FailedFlushCase{"ModifyTmp", true, "B.tmp", {}, {"B.ncd", "no program was changed"}},
        // The programs are changed: the message says so of each, and that a
        // power cut could still undo it.
        FailedFlushCase{"ModifyFolder", true, "", {"A.ncd", "B.ncd", "C.ncd"},
                        {"A.ncd: modified (it holds its rewrite), but cannot flush the folder",
                         "C.ncd: modified", "a power cut could still bring back the old program",
                         "modified 3 of 3 programs (A.ncd, B.ncd, C.ncd)"}}),
    [](const ::testing::TestParamInfo<FailedFlushCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane::test_support

// trelvane-cli modify when a replace fails part way, by the fault shim: a
// rename refused as on an immutable file, a disk without hard links, an old
// name that cannot be removed, and a put-back that fails as well. Either
// every program keeps its old bytes, or, when a put-back fails, the message
// names the file holding the rewrite and the file holding the old program.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct ReplaceFaultCase {
  const char* name;
  Names programs;                         // in the order given to Modify
  std::vector<std::string> faults;        // the shim's variables, NAME=PATTERN, '@' for the folder
  int exitCode;
  Names newPrograms;                      // that hold their rewrite afterwards
  std::vector<std::string> mentions;
  std::vector<std::string> untrue = {};   // what the message must not say
};

void PrintTo(const ReplaceFaultCase& c, std::ostream* os) { *os << c.name; }

class ReplaceFault : public ::testing::TestWithParam<ReplaceFaultCase> {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    int variant = 0;
    for (const std::string& name : GetParam().programs) WriteBytes(out / name, Program(6000, ++variant));
  }

  std::vector<fs::path> Paths(const fs::path& folder) const {
    std::vector<fs::path> paths;
    for (const std::string& name : GetParam().programs) paths.push_back(folder / name);
    return paths;
  }

  TempDir root;
  fs::path out = root / "out";
  fs::path log = root / "calls.log";
};

TEST_P(ReplaceFault, LeavesEveryProgramOldOrSaysWhereEachIs) {
  const ReplaceFaultCase& c = GetParam();
  const FolderState old = ReadFolder(out);
  FolderState fresh;
  {
    TempDir clean;
    CopyFiles(out, clean.path());
    CliOutcome run = RunCli(ModifyArgs(Paths(clean.path())));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    fresh = ReadFolder(clean.path());
  }
  CliOptions options;
  options.environment = ShimEnvironment(out, log);
  for (std::string fault : c.faults) {
    for (std::size_t at; (at = fault.find('@')) != std::string::npos;) fault.replace(at, 1, out.string());
    options.environment.push_back(fault);
  }

  CliOutcome run = RunCli(ModifyArgs(Paths(out)), options);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  for (std::string part : c.mentions) {
    for (std::size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, out.string());
    EXPECT_TRUE(Mentions(run.err, part)) << run.err;
  }
  for (const std::string& part : c.untrue) EXPECT_FALSE(Mentions(run.err, part)) << run.err;
  FolderState expected = old;
  for (const std::string& name : c.newPrograms) {
    const std::string lower = name.substr(0, name.size() - 4) + ".ncd";
    expected.erase(name);
    expected[lower] = fresh.at(lower);
  }
  FolderState after = ReadFolder(out);
  // A put-back that failed leaves the old program under the hidden name the
  // message gives, and nothing else.
  for (auto it = after.begin(); it != after.end();) {
    if (!IsHiddenTemporary(it->first)) {
      ++it;
      continue;
    }
    EXPECT_TRUE(Mentions(run.err, (out / it->first).string())) << it->first << " is not named: " << run.err;
    bool holdsAnOldProgram = false;
    for (const std::string& name : c.newPrograms) holdsAnOldProgram |= it->second == old.at(name);
    EXPECT_TRUE(holdsAnOldProgram) << it->first << " holds no old program";
    it = after.erase(it);
  }
  EXPECT_TRUE(after == expected) << Differences(after, expected);
  const std::vector<ShimCall> calls = ReadShimLog(log);
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const ShimCall& call) { return call.call == "failed"; }))
      << "the shim failed no call";
}

INSTANTIATE_TEST_SUITE_P(
    Modify, ReplaceFault,
    ::testing::Values(
        ReplaceFaultCase{"LastRenameRefused",
                         {"P1.ncd", "P2.ncd", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_RENAME=*/P3.tmp -> @/P3.ncd"},
                         1,
                         {},
                         {"P3.ncd", "Operation not permitted", "no program was changed"}},
        // Backups are flushed copies there, put back all the same.
        ReplaceFaultCase{"LastRenameRefusedOnADiskWithoutHardLinks",
                         {"P1.ncd", "P2.ncd", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_LINK=*", "TRELVANE_FAULT_FAIL_RENAME=*/P3.tmp -> @/P3.ncd"},
                         1,
                         {},
                         {"P3.ncd", "Operation not permitted", "no program was changed"}},
        ReplaceFaultCase{"DiskWithoutHardLinks",
                         {"P1.ncd", "P2.ncd", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_LINK=*"},
                         0,
                         {"P1.ncd", "P2.ncd", "P3.ncd"},
                         {}},
        ReplaceFaultCase{"CapitalNameRolledBack",
                         {"PART.NCD", "P2.ncd", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_RENAME=*/P3.tmp -> @/P3.ncd"},
                         1,
                         {},
                         {"P3.ncd", "no program was changed"}},
        ReplaceFaultCase{"CapitalNameThatCannotGo",
                         {"P1.ncd", "PART.NCD", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_UNLINK=@/PART.NCD"},
                         1,
                         {},
                         {"PART.NCD", "cannot remove", "no program was changed"}},
        ReplaceFaultCase{"PutBackFailsToo",
                         {"P1.ncd", "P2.ncd", "P3.ncd"},
                         {"TRELVANE_FAULT_FAIL_RENAME=*/P3.tmp -> @/P3.ncd|@/.trelvane-*.part -> @/P1.ncd"},
                         1,
                         {"P1.ncd"},
                         {"P3.ncd: cannot replace", "P1.ncd: the old program could not be put back",
                          "holds the rewritten program and", "the old one",
                          "modified 1 of 3 programs (P1.ncd); the others were not changed"}},
        // The rewrite cannot get the program's rights (mode 0644): it would
        // end up 0600, so nothing is replaced.
        ReplaceFaultCase{"RightsCannotBeKept",
                         {"P1.ncd", "P2.ncd"},
                         {"TRELVANE_FAULT_FAIL_FCHMOD=@/.trelvane-*.part"},
                         1,
                         {},
                         {"P1.ncd: cannot write", "its rights (mode 0644) cannot be kept: Operation not permitted",
                          "no program was changed"}},
        // The old programs' hidden second names will not go once every
        // program is replaced: done, and each hidden file named.
        ReplaceFaultCase{"HiddenNamesThatWillNotGo",
                         {"P1.ncd", "P2.ncd"},
                         {"TRELVANE_FAULT_FAIL_UNLINK=@/.trelvane-*.part"},
                         0,
                         {"P1.ncd", "P2.ncd"},
                         {"warning: ", "holds the old P1.ncd", "holds the old P2.ncd", "could not be removed",
                          "delete it"}},
        // A look at a program that fails with a disk error is a read fault,
        // not a change: after its rewrite, and just before its replace.
        ReplaceFaultCase{"ProgramUnreadableAfterItsRewrite",
                         {"P1.ncd", "P2.ncd"},
                         {"TRELVANE_FAULT_FAIL_STAT=@/P1.ncd", "TRELVANE_FAULT_FAIL_STAT_AFTER=@/.trelvane-*"},
                         1,
                         {},
                         {"P1.ncd: cannot read \"@/P1.ncd\": Input/output error", "no program was changed"},
                         {"changed while"}},
        ReplaceFaultCase{"ProgramUnreadableBeforeItsReplace",
                         {"P1.ncd", "P2.ncd"},
                         {"TRELVANE_FAULT_FAIL_STAT=@/P2.ncd", "TRELVANE_FAULT_FAIL_STAT_AFTER=* -> @/P2.tmp"},
                         1,
                         {},
                         {"P2.ncd: cannot read \"@/P2.ncd\": Input/output error", "no program was changed"},
                         {"changed while", "removed"}}),
    [](const ::testing::TestParamInfo<ReplaceFaultCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane::test_support

// trelvane-cli modify, run as a user runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::FileNames;
using test_support::ProcessResult;
using test_support::ReadBytes;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteBytes;
using Lines = std::vector<std::string>;

// The five blocks are joined with CRLF line ends; the expected results below change the F only on
// "X10. Y20. F100" and leave "G1 X10. F100" as it is, so these blocks show which feed words modify
// rewrites.
const std::string kProgram = CrLf({"G0 X0 Y0", "G97 S1000 M3", "X10. Y20. F100", "G1 X10. F100", "M30"});

class ModifyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "sub" is made first so that the second program lies in a nested folder of a different
    // temporary directory from A.
    std::filesystem::create_directories(other.path() / "sub");
    WriteBytes(dir / "A.ncd", kProgram);
    // The upper-case ".NCD" is accepted as a program name, and the first test expects it to come
    // back as "B.ncd" outside Windows.
    WriteBytes(other / "sub/B.NCD", kProgram);
  }
  // Puts the "modify" subcommand in front of the given arguments and runs the built binary as a
  // separate process.
  ProcessResult Modify(const Lines& args) {
    Lines all = {"modify"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(TRELVANE_CLI, all);
  }
  std::string A() const { return (dir / "A.ncd").string(); }
  TempDir dir;
  TempDir other;
};

TEST_F(ModifyCommandTest, RewritesEveryProgramGivenInItsOwnFolder) {
  // The fractional spindle "-1200.5" is expected as "S-1200", while the feed "800." keeps its
  // trailing point as "F800.".
  ProcessResult run = Modify({"-F", "800.", "-S", "-1200.5", A(), (other / "sub/B.NCD").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string expected = CrLf({"G0 X0 Y0", "G97 S-1200 M3", "X10. Y20. F800.", "G1 X10. F100", "M30"});
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), expected);
  EXPECT_EQ(ReadBytes(other / "sub/B.ncd"), expected);
  // Only A.ncd may be left in the folder, so no backup or temporary file may remain after the
  // rewrite.
  EXPECT_EQ(FileNames(dir.path()), (Lines{"A.ncd"}));
#ifndef _WIN32  // on Windows the replaced name keeps its letter case
  // On POSIX, reading "sub/B.ncd" at the check above succeeds only because the file was renamed to
  // this lower-case extension.
  EXPECT_EQ(FileNames(other / "sub"), (Lines{"B.ncd"}));
#endif
}

// One refused command line: a name for the test instance, its arguments, the expected exit code
// and a piece of standard error that must appear.
struct BadArguments {
  const char* name;
  Lines args;  // "A" stands for the program A.ncd
  int exitCode;
  const char* errPart;
};

// Makes gtest print a case by its name alone.
void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

// Derives from the fixture so that every case starts with a fresh A.ncd holding kProgram.
class ModifyCommandRefusal : public ModifyCommandTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(ModifyCommandRefusal, ChangesNothingAndSaysWhy) {
  Lines args = GetParam().args;
  for (std::string& arg : args) {
    // The placeholder is swapped for the real path, which is known only once the temporary folder
    // exists.
    if (arg == "A") arg = A();
  }
  ProcessResult run = Modify(args);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
  EXPECT_NE(run.err.find(GetParam().errPart), std::string::npos) << run.err;
  // A refused run must leave A exactly as written, even in "OneMissing", where A itself exists and
  // only the second program is missing.
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
  EXPECT_EQ(FileNames(dir.path()), (Lines{"A.ncd"}));
}

// Errors in the arguments exit 2, while a program that cannot be opened exits 1.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ModifyCommandRefusal,
    ::testing::Values(
        BadArguments{"FeedNotANumber", {"-F", "8OO", "A"}, 2, "Feedrate \"8OO\" is not a number"},
        BadArguments{"SpindleOutOfRange", {"-S", "40000", "A"}, 2, "between -32768 and 32767"},
        BadArguments{"NotAnNcd", {"-F", "800", "A", "notes.txt"}, 2, "notes.txt: the name does not end in \".ncd\""},
        BadArguments{"NoPrograms", {"-F", "800"}, 2, "programs is required"},
        BadArguments{"OneMissing", {"-F", "800", "A", "GONE.ncd"}, 1, "GONE.ncd: cannot open"}),
    [](const ::testing::TestParamInfo<BadArguments>& tc) { return std::string(tc.param.name); });

TEST_F(ModifyCommandTest, StrictReportsTheFindingsOfEveryProgramAndChangesNone) {
  // With a feed of 800, "Y20. F80" loses ". F80": a finding in each program.
  const std::string misfiring = CrLf({"G0 X0 Y0", "X1. Y20. F80", "M30"});
  WriteBytes(dir / "A.ncd", misfiring);
  WriteBytes(dir / "B.ncd", kProgram);
  WriteBytes(dir / "C.ncd", misfiring);
  const std::string c = (dir / "C.ncd").string();
  // The feed 800 is longer than the 80 it replaces, which gives the finding in A and C; B holds
  // kProgram and has no finding.
  ProcessResult run = Modify({"--strict", "-F", "800", A(), (dir / "B.ncd").string(), c});
  // With --strict, findings in any program make the run fail with exit 1.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const std::string& part : Lines{A() + ":2: warning: feed:", c + ":2: warning: feed:", "A.ncd: not modified",
                                       "C.ncd: not modified", "trelvane-cli: no program was changed"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  }
  // A program without findings is not mentioned at all.
  EXPECT_EQ(run.err.find("B.ncd"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), misfiring);
  // B is left unchanged as well, although it had no finding of its own: under --strict, one
  // finding stops every write.
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgram);
  EXPECT_EQ(ReadBytes(dir / "C.ncd"), misfiring);
  EXPECT_EQ(FileNames(dir.path()), (Lines{"A.ncd", "B.ncd", "C.ncd"}));
}

TEST(ModifyCommand, IsListedInTheHelp) {
  ProcessResult run = RunProgram(TRELVANE_CLI, {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("modify"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace trelvane

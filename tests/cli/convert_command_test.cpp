// trelvane-cli convert, run as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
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
using test_support::WriteLines;
using Lines = std::vector<std::string>;

const std::filesystem::path kSource = TRELVANE_SOURCE_DIR;

ProcessResult Cli(const Lines& args) { return RunProgram(TRELVANE_CLI, args); }

bool Mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Without --templates the templates beside the program are read: the shipped
// ones give the reviewed programs of the workshop's pocket (tests/golden/, where
// every format and more programs are checked with templates given).
TEST(ConvertCommand, ShippedTemplatesGiveTheReviewedPrograms) {
  struct Golden {
    Lines options;
    const char* expected;
  };
  for (const Golden& golden : {Golden{{"-f", "fanuc"}, "fanuc/pocket.ncd"},
                               Golden{{"--format", "KAVREL", "--model", "VMC-1"}, "kavrel/pocket.ncd"}}) {
    TempDir out;
    Lines args = {"convert"};
    args.insert(args.end(), golden.options.begin(), golden.options.end());
    args.insert(args.end(), {"-o", out.path().string(), (kSource / "examples" / "pocket.tap").string()});
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::filesystem::path expected = kSource / "tests/golden/workshop_pocket/expected" / golden.expected;
    EXPECT_EQ(ReadBytes(out / "pocket.ncd"), ReadBytes(expected)) << golden.expected;
  }
}

class ConvertCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(templates / "");
    std::filesystem::create_directories(out / "");
    WriteLines(templates / "siemens.h", {"== note", "G0 D1 M10 Z", "M03 S"});
    WriteLines(templates / "siemens.f", {"M30"});
  }
  Lines Convert(const Lines& inputs) {
    Lines args = {"convert", "-f", "Siemens", "-t", templates.string(), "-o", out.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  }

  TempDir root;
  std::filesystem::path templates = root / "templates";
  std::filesystem::path out = root / "out";
};

TEST_F(ConvertCommandTest, ConvertsInputsFromSeveralFoldersInTheOrderGiven) {
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  WriteLines(root / "a" / "one.tap", {"G0 G90 Z9.", "G97 S1500 M3", "G1 X1.", "M30"});
  WriteBytes(root / "b" / "two.TAP", "G1 X2.\nG1 X3.\nM30");  // LF line ends, no last terminator
  ProcessResult run = Cli(Convert({(root / "a" / "one.tap").string(), (root / "b" / "two.TAP").string()}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(out / "one.ncd"), CrLf({"G0 D1 M10 Z9.0", "M03 S1500", "G97 ", "G1 X1.", "M30"}));
  EXPECT_EQ(ReadBytes(out / "two.ncd"), CrLf({"G1 X2.", "G1 X3.", "M30"}));
  // Not a terminal: no progress line, only the check's word that two.TAP
  // gives the header no tool-length line.
  EXPECT_EQ(run.err, (root / "b" / "two.TAP").string() +
                         ": warning: no tool-length line in the header: the program has no \"G0 G90\" block to "
                         "take the height from; check that the program sets its tool length\n");
}

TEST_F(ConvertCommandTest, ASecondProgramOfTheSameNameIsRefusedNotWrittenOverTheFirst) {
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  WriteLines(root / "a" / "part.tap", {"G1 X1."});
  WriteLines(root / "b" / "part.tap", {"G1 X2."});
  const std::string first = (root / "a" / "part.tap").string();
  const std::string second = (root / "b" / "part.tap").string();
  ProcessResult run = Cli(Convert({first, second, first}));  // the same program again is no clash
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, second + " would replace part.ncd, converted from " + first)) << run.err;
  EXPECT_TRUE(Mentions(run.err, "part.tap: not converted")) << run.err;
  EXPECT_EQ(ReadBytes(out / "part.ncd"), CrLf({"G1 X1.", "M30"}));
  EXPECT_EQ(FileNames(out), (Lines{"part.ncd"}));
}

// P1.tap and p1.TAP give P1.ncd and p1.ncd: one output where letter case
// makes no second name (Windows), so the second is refused there as a second
// program of the same name; two outputs on Linux.
TEST_F(ConvertCommandTest, ProgramsWhoseOutputsDifferInLetterCaseOnly) {
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  WriteLines(root / "a" / "P1.tap", {"G1 X1."});
  WriteLines(root / "b" / "p1.TAP", {"G1 X2."});
  const std::string first = (root / "a" / "P1.tap").string();
  const std::string second = (root / "b" / "p1.TAP").string();
  ProcessResult run = Cli(Convert({first, second}));
#ifdef _WIN32
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, second + " would replace p1.ncd, converted from " + first)) << run.err;
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"G1 X1.", "M30"}));
  EXPECT_EQ(FileNames(out), (Lines{"P1.ncd"}));
#else
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(out / "P1.ncd"), CrLf({"G1 X1.", "M30"}));
  EXPECT_EQ(ReadBytes(out / "p1.ncd"), CrLf({"G1 X2.", "M30"}));
  EXPECT_EQ(FileNames(out), (Lines{"P1.ncd", "p1.ncd"}));
#endif
}

// A program whose output would be a device's name on Windows (CON.ncd is
// the console there) is refused, naming it; Linux has no such names.
TEST_F(ConvertCommandTest, OutputsNamedLikeWindowsDevices) {
#ifdef _WIN32
  // Such an input can only be made there through a \\?\ path, and reading
  // it back through the command line's plain path reaches the device; the
  // names themselves are tested as text in windows_names_test.cpp.
  GTEST_SKIP() << "an input named like a device cannot be made through a plain Windows path";
#endif
  for (const std::string name : {"CON.tap", "aux.tap", "Com1.tap", "lpt9.TAP", "nul.tap"}) {
    WriteLines(root / name, {"G1 X1."});
  }
  WriteLines(root / "good.tap", {"G1 X1."});
  Lines inputs;
  for (const std::string name : {"CON.tap", "aux.tap", "Com1.tap", "lpt9.TAP", "nul.tap", "good.tap"}) {
    inputs.push_back((root / name).string());
  }
  ProcessResult run = Cli(Convert(inputs));
#ifdef _WIN32
  EXPECT_EQ(run.exitCode, 1);
  for (const std::string device : {"CON", "aux", "Com1", "lpt9", "nul"}) {
    EXPECT_TRUE(Mentions(run.err, "\"" + device + "\" is the name of a device on Windows")) << device << run.err;
  }
  EXPECT_EQ(FileNames(out), (Lines{"good.ncd"}));
#else
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FileNames(out), (Lines{"CON.ncd", "Com1.ncd", "aux.ncd", "good.ncd", "lpt9.ncd", "nul.ncd"}));
#endif
}

TEST_F(ConvertCommandTest, RefusesNamesWithoutTapAndConvertsTheRest) {
  WriteLines(root / "notes.txt", {"G1 X1."});
  WriteLines(root / "good.tap", {"G1 X1."});
  ProcessResult run = Cli(Convert({(root / "notes.txt").string(), (root / "good.tap").string()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "notes.txt")) << run.err;
  EXPECT_EQ(FileNames(out), (Lines{"good.ncd"}));
}

TEST_F(ConvertCommandTest, FailedInputsExitOneNamingEachAndKeepOldOutputs) {
  WriteLines(root / "good.tap", {"G1 X1."});
  std::filesystem::create_directory(root / "dir.tap");
  std::filesystem::create_directory(out / "taken.ncd");
  WriteLines(root / "taken.tap", {"G1 X1."});
  WriteBytes(out / "gone.ncd", "old\r\n");
  ProcessResult run = Cli(Convert({(root / "gone.tap").string(), (root / "dir.tap").string(),
                                   (root / "taken.tap").string(), (root / "good.tap").string()}));
  EXPECT_EQ(run.exitCode, 1);
  for (const char* name : {"gone.tap", "dir.tap", "taken.ncd"}) EXPECT_TRUE(Mentions(run.err, name)) << run.err;
  EXPECT_TRUE(Mentions(run.err, "No such file or directory")) << run.err;
  EXPECT_EQ(ReadBytes(out / "gone.ncd"), "old\r\n");
  EXPECT_EQ(FileNames(out), (Lines{"gone.ncd", "good.ncd", "taken.ncd"}));  // no temporary file left
}

TEST_F(ConvertCommandTest, MissingTemplateExitsOneNamingIt) {
  WriteLines(root / "p.tap", {"G1 X1."});
  ProcessResult run = Cli({"convert", "-f", "fanuc", "-t", templates.string(), "-o", out.string(),
                           (root / "p.tap").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "fanuc.h")) << run.err;
  EXPECT_TRUE(FileNames(out).empty());
}

TEST_F(ConvertCommandTest, UsageErrorsExitTwoWithTheUsageAndTouchNothing) {
  WriteLines(root / "p.tap", {"G1 X1."});
  const std::string input = (root / "p.tap").string();
  const Lines usageErrors[] = {
      {},
      {"convert", "-o", out.string(), input},                              // no format
      {"convert", "-f", "heidenhain", "-o", out.string(), input},          // unknown format
      {"convert", "-f", "fanuc", input},                                   // no output folder
      {"convert", "-f", "fanuc", "-o", (root / "nowhere").string(), input},  // output folder missing
      {"convert", "-f", "fanuc", "-o", out.string()},                      // no input
      {"convert", "-f", "fanuc", "--rules", "g-code", "-o", out.string(), input},  // unknown rules
      {"check", "-f", "fanuc", "--rules", "", input},                      // rules left empty
      {"check", "-f", "fanuc", "--rules", "gcode", "--length-offset", "h=t", input},  // unknown length offset
      {"frobnicate"},
  };
  for (const Lines& args : usageErrors) {
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args) << run.err;
    EXPECT_TRUE(Mentions(run.err, "Usage:")) << ::testing::PrintToString(args) << run.err;
  }
  EXPECT_TRUE(FileNames(out).empty());
}

// A usage error quotes what was typed: a terminal control in it (ESC, or the
// C1 CSI in UTF-8) is shown escaped, never sent to the terminal.
TEST_F(ConvertCommandTest, UsageErrorsShowControlCharactersEscaped) {
  WriteLines(root / "p.tap", {"G1 X1."});
  const std::string input = (root / "p.tap").string();
  for (const std::string& typed : {std::string("\x1b[2J"), std::string("\xc2\x9b" "2J")}) {
    ProcessResult run = Cli({"convert", "-f", "fanuc" + typed, "-o", out.string(), input});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err.find(typed), std::string::npos) << run.err;
    EXPECT_TRUE(Mentions(run.err, "2J")) << run.err;
  }
}

TEST(CommandLine, HelpAndVersionAsUsersExpect) {
  ProcessResult help = Cli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Mentions(help.out, "convert"));
  ProcessResult convertHelp = Cli({"convert", "--help"});
  EXPECT_EQ(convertHelp.exitCode, 0);
  EXPECT_TRUE(Mentions(convertHelp.out, "--format"));
  // Both rule sets are explained, each with a program it handles well.
  for (const char* command : {"convert", "check"}) {
    ProcessResult commandHelp = Cli({command, "--help"});
    EXPECT_TRUE(Mentions(commandHelp.out, "--rules exact (the default)")) << command;
    EXPECT_TRUE(Mentions(commandHelp.out, "--rules gcode reads each block as G-code words")) << command;
    EXPECT_TRUE(Mentions(commandHelp.out, "N50 G43 Z.6 H1")) << command;
  }
  ProcessResult version = Cli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(Mentions(version.out, "trelvane-cli 1.0"));
}

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// The checks on the command line: warnings in the compilers' form, --strict
// and the check command.
class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteLines(dir / "fanuc.h", {"G43 Z H01", "M03 S"});
    WriteLines(dir / "fanuc.f", {"M30"});
    WriteLines(dir / "clean.tap", {"G0 G90 Z50.", "S1000 M3", "G1 X1.", "M30"});
    WriteLines(dir / "odd.tap", {"G0 G90 Z50.", "G1 X1.", "S12000 M3", "M30"});
  }
  ProcessResult Run(const Lines& args) {
    Lines all = args;
    all.insert(all.end(), {"-f", "fanuc", "-t", dir.path().string()});
    return Cli(all);
  }
  TempDir dir;
};

TEST_F(CheckCommandTest, ConvertWarnsWithFileAndLineAndStillSucceeds) {
  ProcessResult run = Run({"convert", "-o", dir.path().string(), (dir / "odd.tap").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Mentions(run.err, (dir / "odd.tap").string() + ":3: warning: spindle line \"M03 S2000\"")) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "odd.ncd"));
}

TEST_F(CheckCommandTest, StrictLeavesTheOldOutputOfAProgramWithFindings) {
  WriteBytes(dir / "odd.ncd", "old\r\n");
  ProcessResult run = Run({"convert", "--strict", "-o", dir.path().string(), (dir / "odd.tap").string(),
                           (dir / "clean.tap").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Mentions(run.err, "odd.tap: the checks found")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "; nothing was written; its old output is untouched")) << run.err;
  EXPECT_EQ(ReadBytes(dir / "odd.ncd"), "old\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "clean.ncd"));
}

// Under the G-code rules the checks and --strict work as under the text
// rules, on the doubts those rules leave: here blocks after an M30.
TEST_F(CheckCommandTest, StrictAndCheckUnderTheGcodeRules) {
  WriteLines(dir / "sub.tap", {"T1 M6", "S1000 M3", "G43 Z5. H1", "G1 Z-1. F100", "M30", "G1 X5.", "M30"});
  ProcessResult check = Run({"check", "--rules", "gcode", (dir / "sub.tap").string()});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(Mentions(check.err, (dir / "sub.tap").string() + ":5: warning: block \"M30\" ends the program"))
      << check.err;
  ProcessResult strict =
      Run({"convert", "--rules", "gcode", "--strict", "-o", dir.path().string(), (dir / "sub.tap").string()});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub.ncd"));
  // A program the rules refuse fails the check too: clean.tap sets no tool length.
  ProcessResult clean = Run({"check", "--rules", "gcode", (dir / "clean.tap").string()});
  EXPECT_EQ(clean.exitCode, 1);
  EXPECT_TRUE(Mentions(clean.err, "no tool-length offset (G43) for the first tool")) << clean.err;
}

// --length-offset tool-number: a program that writes no G43 comes down
// under H = its tool number, at its first rapid move in Z; without it the
// program is refused, naming the option.
TEST_F(CheckCommandTest, LengthOffsetByToolNumber) {
  WriteLines(dir / "no_g43.tap", {"T3 M6", "S1000 M3", "G0 X0. Y0.", "G0 Z50.", "G1 Z-1. F100", "M30"});
  ProcessResult refused = Run({"check", "--rules", "gcode", (dir / "no_g43.tap").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Mentions(refused.err, "--length-offset tool-number")) << refused.err;
  ProcessResult checked =
      Run({"check", "--rules", "gcode", "--length-offset", "tool-number", (dir / "no_g43.tap").string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  TempDir out;
  ProcessResult converted = Run({"convert", "--rules", "gcode", "--length-offset", "tool-number", "-o",
                                 out.path().string(), (dir / "no_g43.tap").string()});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_EQ(ReadBytes(out / "no_g43.ncd"), "T3 M6\r\nG0 X0. Y0.\r\nG43 Z50. H3\r\nM03 S1000\r\nG1 Z-1. F100\r\nM30\r\n");
}

TEST_F(CheckCommandTest, CheckWritesNothingAndExitsByFindings) {
  ProcessResult clean = Run({"check", (dir / "clean.tap").string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_TRUE(clean.err.empty()) << clean.err;
  ProcessResult odd = Run({"check", (dir / "clean.tap").string(), (dir / "odd.tap").string()});
  EXPECT_EQ(odd.exitCode, 1);
  EXPECT_TRUE(Mentions(odd.err, "odd.tap:3: warning:")) << odd.err;
  EXPECT_EQ(FileNames(dir.path()), (Lines{"clean.tap", "fanuc.f", "fanuc.h", "odd.tap"}));
  EXPECT_EQ(Run({"check"}).exitCode, 2);
}

#ifndef _WIN32
// A report nobody can read must not pass for none: with standard error (or,
// for the help and the version, standard output) on a full device, a run
// that had something to say fails; one with nothing to say still succeeds.
TEST_F(CheckCommandTest, AReportThatCannotBeWrittenFailsTheCommand) {
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  struct Case {
    const char* name;
    std::string command;  // the shell's command line, redirection included
    int exitCode;
  };
  const std::string cli = quoted(TRELVANE_CLI);
  const std::string folder = quoted(dir.path().string());
  WriteLines(dir / "feeds.ncd", {"G0 X1. Y2. F80", "G0 X3. F100"});  // a cut that takes more than its word
  for (const Case& c : {
           Case{"findings of convert", cli + " convert -f fanuc -t " + folder + " -o " + folder + " " +
                                           quoted((dir / "odd.tap").string()) + " 2>/dev/full",
                1},
           Case{"findings of modify", cli + " modify --feed 900 " + quoted((dir / "feeds.ncd").string()) +
                                          " 2>/dev/full",
                1},
           Case{"a clean convert has nothing to say", cli + " convert -f fanuc -t " + folder + " -o " + folder +
                                                          " " + quoted((dir / "clean.tap").string()) +
                                                          " 2>/dev/full",
                0},
           Case{"the version", cli + " --version >/dev/full", 1},
           Case{"the help", cli + " convert --help >/dev/full", 1},
       }) {
    ProcessResult run = RunProgram("/bin/sh", {"-c", c.command});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
  }
  // What was asked was done all the same: the report alone was lost.
  EXPECT_TRUE(std::filesystem::exists(dir / "odd.ncd"));
  EXPECT_TRUE(Mentions(ReadBytes(dir / "feeds.ncd"), "F900"));
}
#endif

// The findings' lines stay bounded however a run misfires: a block of a
// mebibyte is quoted by its start, and a batch full of misfires shows at most
// BatchFindings' bound (1000 findings) and a line counting the rest.
struct BoundedCase {
  const char* name;
  int programs;
  int blocks;              // comment blocks per program, two findings each
  std::size_t blockBytes;
  std::size_t expectedWarnings;  // lines with ": warning: "
  std::string expectedLast;      // the last line, folder left out
};

void PrintTo(const BoundedCase& c, std::ostream* os) { *os << c.name; }

class CheckCommandBounds : public CheckCommandTest, public ::testing::WithParamInterface<BoundedCase> {};

TEST_P(CheckCommandBounds, PrintsBoundedLinesAndCountsTheRest) {
  const BoundedCase& c = GetParam();
  const std::string comment = "( S" + std::string(c.blockBytes - 5, 'X') + " )";
  Lines args = {"check"};
  for (int p = 1; p <= c.programs; ++p) {
    const std::string name = "P" + std::to_string(p) + ".tap";
    Lines program(static_cast<std::size_t>(c.blocks), comment);
    program.insert(program.begin(), "G0 G90 Z50.");
    program.push_back("M30");
    WriteLines(dir / name, program);
    args.push_back((dir / name).string());
  }
  ProcessResult run = Run(args);
  EXPECT_EQ(run.exitCode, 1);
  std::size_t warnings = 0;
  std::size_t longest = 0;
  std::string last;
  for (std::size_t start = 0, end; start < run.err.size(); start = end + 1) {
    end = run.err.find('\n', start);
    if (end == std::string::npos) end = run.err.size();
    last = run.err.substr(start, end - start);
    longest = std::max(longest, last.size());
    if (Mentions(last, ": warning: ")) ++warnings;
  }
  EXPECT_EQ(warnings, c.expectedWarnings);
  EXPECT_LE(longest, 600u) << "a finding quotes a short piece of its block";
  const std::string folder = (dir.path() / "").string();
  if (last.rfind(folder, 0) == 0) last.erase(0, folder.size());
  EXPECT_EQ(last, c.expectedLast);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCommandBounds,
    ::testing::Values(
        BoundedCase{"MebibyteCommentsAreQuotedByTheirStart", 1, 3, 1024 * 1024, 6,
                    "P1.tap:4: warning: block \"( S" + std::string(77, 'X') +
                        "...\" (1048576 bytes in all) is cut to \"( S" + std::string(77, 'X') +
                        "...\" (1048568 bytes in all): the eight characters removed are not just the speed and \" M3\""},
        BoundedCase{"ABatchFullOfMisfiresShowsAThousandFindings", 8, 126, 24, 1000 + 5,
                    "trelvane-cli: ... and 756 more findings in 3 more programs not shown (at most 1000 findings "
                    "are shown)"}),
    [](const ::testing::TestParamInfo<BoundedCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

namespace trelvane {
namespace {

// Programs of other shapes than the workshop's (tests/checks/other_shapes/,
// written after the posts of Haas, Fanuc, LinuxCNC and Fusion users), checked
// with the shipped templates: the findings, lines and words are reviewed and
// kept in check-FORMAT.txt. The workshop's own shape among them gives none.
TEST(CheckCommand, ProgramsOfOtherShapesGiveTheReviewedFindings) {
  const std::filesystem::path cases = kSource / "tests/checks/other_shapes";
  std::vector<std::string> programs;
  for (const std::string& name : test_support::FileNames(cases)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tap") programs.push_back((cases / name).string());
  }
  ASSERT_FALSE(programs.empty());
  for (const char* format : {"fanuc", "kavrel", "siemens"}) {
    Lines args = {"check", "-f", format, "-t", (kSource / "templates").string()};
    args.insert(args.end(), programs.begin(), programs.end());
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 1) << format;
    std::string shown = run.err;
    const std::string folder = (cases / "").string();  // with the system's separator
    for (std::size_t at = shown.find(folder); at != std::string::npos; at = shown.find(folder, at)) {
      shown.erase(at, folder.size());
    }
    EXPECT_EQ(shown, ReadBytes(cases / (std::string("check-") + format + ".txt"))) << format;
    EXPECT_FALSE(Mentions(shown, "workshop_shape.tap")) << format;
  }
}

// The same programs read as G-code: nothing is left in doubt, and the two
// that lack what a header needs are refused, each naming what is missing;
// `check` exits 1 for them and writes nothing. The facing program writes no
// G43: with --length-offset tool-number it is brought down under H1.
TEST(CheckCommand, ProgramsOfOtherShapesUnderTheGcodeRules) {
  const std::filesystem::path cases = kSource / "tests/checks/other_shapes";
  std::vector<std::string> programs;
  for (const std::string& name : test_support::FileNames(cases)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tap") programs.push_back((cases / name).string());
  }
  const std::string engrave = "trelvane-cli: engrave_g90_first.tap: cannot convert \"" +
                              (cases / "engrave_g90_first.tap").string() +
                              "\": no tool call (a T word with M6) before its first cut at line 6 \"G1 Z-0.5 F120 ( "
                              "ENGRAVE )\"; the header's line ";
  const std::string facing = "trelvane-cli: linuxcnc_facing.tap: cannot convert \"" +
                             (cases / "linuxcnc_facing.tap").string() +
                             "\": no tool-length offset (G43) for tool 1 (called at line 4) before its first cut at "
                             "line 8 \"G1 Z-1 F300 (PLUNGE)\": the header's tool-length line ";
  for (const char* format : {"fanuc", "kavrel", "siemens"}) {
    for (const char* lengthOffset : {"as-written", "tool-number"}) {
      Lines args = {"check", "--rules", "gcode", "--length-offset", lengthOffset, "-f", format, "-t",
                    (kSource / "templates").string()};
      args.insert(args.end(), programs.begin(), programs.end());
      ProcessResult run = Cli(args);
      EXPECT_EQ(run.exitCode, 1) << format;
      EXPECT_FALSE(Mentions(run.err, "warning:")) << format << "\n" << run.err;
      const std::string name = format;
      const std::string toolCall = name == "kavrel" ? "\"T1 M06\"" : name == "fanuc" ? "\"T01 M06\"" : "\"T1 D1 M6\"";
      std::string expected = engrave + toolCall + " needs it; nothing was written; its old output is untouched\n";
      if (std::string(lengthOffset) == "as-written") {
        const std::string line =
            name == "kavrel" ? "\"G43 H1 Z\"" : name == "fanuc" ? "\"G43 Z H01\"" : "\"G0 D1 M10 Z\"";
        expected += facing + line +
                    " turns one on, and every move in Z would then run under a length offset the program never "
                    "sets; where the shop's length registers follow the tool numbers, say so with --length-offset "
                    "tool-number (\"H register = tool number where the program has none\"); nothing was written; "
                    "its old output is untouched\n";
      }
      EXPECT_EQ(run.err, expected) << format << " " << lengthOffset;
    }
  }
}

}  // namespace
}  // namespace trelvane

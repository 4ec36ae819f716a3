// trelvane-cli verify, run as a user runs it: on a program converted with
// the shipped templates, then edited by hand.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::ProcessResult;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

const std::filesystem::path kSource = TRELVANE_SOURCE_DIR;

ProcessResult Cli(const Lines& args) { return RunProgram(TRELVANE_CLI, args); }

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Lines ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Lines lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The line (from 1) of `lines` that starts with `start`; 0 when none does.
std::size_t LineOf(const Lines& lines, const std::string& start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(start, 0) == 0) return i + 1;
  }
  return 0;
}

// A Fanuc program of two tools (tests/conversion/gcode_programs/), converted
// for Fanuc under the G-code rules with the shipped templates.
class VerifyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(kSource / "tests/conversion/gcode_programs/fanuc_numbered.tap", input);
    for (const char* rules : {"gcode", "exact"}) {
      std::filesystem::create_directories(dir / rules);
      ProcessResult run = Cli({"convert", "-f", "fanuc", "--rules", rules, "-t", (kSource / "templates").string(),
                               "-o", (dir / rules).string(), input.string()});
      ASSERT_EQ(run.exitCode, 0) << rules << run.err;
    }
  }
  std::string Place(const std::filesystem::path& file, std::size_t line) {
    return file.string() + ":" + std::to_string(line) + ": ";
  }

  TempDir dir;
  std::filesystem::path input = dir / "flange.tap";
  std::filesystem::path converted = dir / "gcode" / "flange.ncd";
  std::filesystem::path edited = dir / "edited.ncd";
};

TEST_F(VerifyCommandTest, AConversionUnderTheGcodeRulesRunsAsItsInput) {
  ProcessResult run = Cli({"verify", "-f", "fanuc", input.string(), converted.string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Mentions(run.out, "same run (17 moves compared)")) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

// Each hand edit a machinist might make by mistake is caught at its first
// difference, with the line of each program: `inputAt` and `outputAt` start
// the lines named (in the input and in the edited output), `said` is part of
// what the output is said to do there.
TEST_F(VerifyCommandTest, EditsAfterConversionAreCaughtWithTheLineOfEachProgram) {
  struct Edit {
    const char* name;
    std::function<void(Lines&)> edit;
    const char* inputAt;
    const char* outputAt;
    const char* said;
  };
  const auto erase = [](const char* start) {
    return [start](Lines& lines) { lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(LineOf(lines, start) - 1)); };
  };
  const Edit edits[] = {
      {"a deleted move", erase("N80 "), "N80 ", "N90 ", "the output arc (G2) from X0 Y0 Z-2 to X50 Y10 Z-2"},
      {"a changed H",
       [](Lines& lines) { lines[LineOf(lines, "N200 ") - 1] = "N200 G43 Z50. H03 M08"; },
       "N200 ", "N200 ", "under H3"},
      {"two swapped blocks",
       [](Lines& lines) { std::swap(lines[LineOf(lines, "N100 ") - 1], lines[LineOf(lines, "N110 ") - 1]); },
       "N100 ", "N110 ", "the output arc (G3) from X50 Y10 Z-2 to X40 Y50 Z-2"},
      {"a lost retract", erase("N170 "), "N170 ", "N180 ", "the output changes to T2"},
  };
  const Lines inputLines = ReadLines(input);
  for (const Edit& e : edits) {
    Lines lines = ReadLines(converted);
    e.edit(lines);
    WriteLines(edited, lines);
    ProcessResult run = Cli({"verify", "-f", "fanuc", input.string(), edited.string()});
    EXPECT_EQ(run.exitCode, 1) << e.name << run.out << run.err;
    const std::size_t inputLine = LineOf(inputLines, e.inputAt);
    const std::size_t outputLine = LineOf(lines, e.outputAt);
    ASSERT_NE(inputLine * outputLine, 0u) << e.name;
    EXPECT_TRUE(Mentions(run.out, Place(input, inputLine) + "the input ")) << e.name << run.out;
    EXPECT_TRUE(Mentions(run.out, Place(edited, outputLine) + "the output ")) << e.name << run.out;
    EXPECT_TRUE(Mentions(run.out, e.said)) << e.name << run.out;
    EXPECT_FALSE(Mentions(run.out, "same run")) << e.name << run.out;
  }
}

// The exact rules' output differs from its input by design: verify says
// where, as the checks say what those rules wrote (a warning at each line).
TEST_F(VerifyCommandTest, UnderTheExactRulesTheDifferenceIsAWarningAtEachLine) {
  const std::filesystem::path exact = dir / "exact" / "flange.ncd";
  ProcessResult run = Cli({"verify", "--rules", "exact", "-f", "fanuc", input.string(), exact.string()});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // The header's spindle line "M03 S" takes four characters of "S1500 M03":
  // the first tool would run at S500.
  EXPECT_EQ(run.out, Place(input, LineOf(ReadLines(input), "N40 ")) +
                         "warning: a machine runs the output differently from here: the input never runs T1 with "
                         "S500 M3 (T1 runs with S1500 M3)\n" +
                         Place(exact, LineOf(ReadLines(exact), "M03 S500")) +
                         "warning: the output runs T1 with S500 M3\n");
  // The check points at the same block.
  ProcessResult check = Cli({"check", "-f", "fanuc", "-t", (kSource / "templates").string(), input.string()});
  EXPECT_TRUE(Mentions(check.err, Place(input, LineOf(ReadLines(input), "N40 ")) + "warning: spindle line \"M03 S500 \""))
      << check.err;
}

TEST_F(VerifyCommandTest, UsageErrorsExitTwoAndUnreadableProgramsOne) {
  const Lines usageErrors[] = {
      {"verify"},
      {"verify", input.string()},                                         // no output
      {"verify", input.string(), converted.string(), "extra.ncd"},        // a third program
      {"verify", "--strict", input.string(), converted.string()},         // an option of convert's
      {"verify", "-f", "heidenhain", input.string(), converted.string()},  // unknown format
      {"verify", "--rules", "text", input.string(), converted.string()},   // unknown rules
      {"verify", "--length-offset", "h1", input.string(), converted.string()},
  };
  for (const Lines& args : usageErrors) {
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args) << run.err;
    EXPECT_TRUE(Mentions(run.err, "Usage:")) << ::testing::PrintToString(args) << run.err;
  }
  ProcessResult missing = Cli({"verify", input.string(), (dir / "gone.ncd").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(Mentions(missing.err, (dir / "gone.ncd").string())) << missing.err;
  EXPECT_TRUE(missing.out.empty()) << missing.out;
}

}  // namespace
}  // namespace trelvane

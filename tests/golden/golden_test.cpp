// Reviewed conversions, byte for byte. Each folder here is one case:
//   input/NAME.tap           the programs, converted together in one run
//   templates/               the ten template files the case converts with
//   model                    optional: its first line is the model name
//   expected/FORMAT/NAME.ncd what each format must give, for all five formats
// A new case is a new folder; the test finds the folders when it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::FileNames;
using test_support::ProcessResult;
using test_support::ReadBytes;
using test_support::RunProgram;
using test_support::TempDir;

const fs::path kCases = TRELVANE_GOLDEN_DIR;
const std::vector<std::string> kFormats = {"kavrel", "fanuc", "mitsubishi", "siemens", "userdefine"};
const std::vector<std::string> kTemplates = {"kavrel.h",     "kavrel.f",     "fanuc.h",   "fanuc.f",   "mitsubishi.h",
                                             "mitsubishi.f", "siemens.h",    "siemens.f", "userdef.h", "userdef.f"};

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `folder` that end in `extension`, sorted.
std::vector<std::string> NamesEndingIn(const fs::path& folder, const std::string& extension) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const std::string& name : FileNames(folder)) {
    if (fs::path(name).extension() == extension) names.push_back(name);
  }
  return names;
}

std::vector<std::string> NcdNamesFor(const std::vector<std::string>& tapNames) {
  std::vector<std::string> names;
  for (const std::string& tap : tapNames) names.push_back(fs::path(tap).stem().string() + ".ncd");
  return names;
}

// Where two programs first part, as "line N: expected ... got ...", with CR
// and LF shown so a lost line end is seen; nothing when they are the same.
std::optional<std::string> FirstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return std::nullopt;
  auto nextLine = [](const std::string& text, size_t& pos) -> std::optional<std::string> {
    if (pos >= text.size()) return std::nullopt;
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    pos = end;
    return line;
  };
  auto show = [](const std::optional<std::string>& line) {
    return line ? ::testing::PrintToString(*line) : std::string("(end of program)");
  };
  size_t expectedPos = 0;
  size_t actualPos = 0;
  for (int number = 1;; ++number) {
    std::optional<std::string> want = nextLine(expected, expectedPos);
    std::optional<std::string> got = nextLine(actual, actualPos);
    if (want != got) {
      return "line " + std::to_string(number) + ": expected " + show(want) + ", got " + show(got);
    }
  }
}

struct GoldenRun {
  std::string caseName;
  std::string format;
};

// Names the run in ctest's list and in failures as "case format".
void PrintTo(const GoldenRun& run, std::ostream* os) { *os << run.caseName << " " << run.format; }

std::vector<GoldenRun> AllRuns() {
  std::vector<GoldenRun> runs;
  for (const std::string& name : CaseNames()) {
    for (const std::string& format : kFormats) runs.push_back({name, format});
  }
  return runs;
}

class GoldenConversion : public ::testing::TestWithParam<GoldenRun> {};

// The case's programs, converted together in one run of the command line,
// give the reviewed bytes: the same files, nothing more, each identical.
TEST_P(GoldenConversion, GivesTheReviewedBytes) {
  const fs::path folder = kCases / GetParam().caseName;
  const std::vector<std::string> inputs = NamesEndingIn(folder / "input", ".tap");
  ASSERT_FALSE(inputs.empty()) << folder << " has no input/*.tap";

  TempDir out;
  std::vector<std::string> args = {"convert", "-f", GetParam().format, "-t", (folder / "templates").string(),
                                   "-o", out.path().string()};
  if (fs::exists(folder / "model")) {
    std::string model = ReadBytes(folder / "model");
    model = model.substr(0, model.find_first_of("\r\n"));
    args.insert(args.end(), {"-m", model});
  }
  for (const std::string& input : inputs) args.push_back((folder / "input" / input).string());

  ProcessResult run = RunProgram(TRELVANE_CLI, args);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const fs::path expected = folder / "expected" / GetParam().format;
  ASSERT_EQ(FileNames(out.path()), FileNames(expected)) << "expected the programs in " << expected;
  for (const std::string& name : FileNames(expected)) {
    std::optional<std::string> difference = FirstDifference(ReadBytes(expected / name), ReadBytes(out / name));
    if (difference) ADD_FAILURE() << (expected / name).string() << ", " << *difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenConversion, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<GoldenRun>& tc) {
                           std::string name = tc.param.caseName + "_" + tc.param.format;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A case folder missing a part would test less than it seems to: every case
// holds programs, the ten templates, and one expected program per input for
// every format.
TEST(GoldenCases, EveryCaseIsComplete) {
  const std::vector<std::string> cases = CaseNames();
  ASSERT_FALSE(cases.empty()) << "no case folders in " << kCases;
  for (const std::string& name : cases) {
    const fs::path folder = kCases / name;
    const std::vector<std::string> inputs = NamesEndingIn(folder / "input", ".tap");
    EXPECT_FALSE(inputs.empty()) << name << ": no input/*.tap";
    EXPECT_EQ(FileNames(folder / "templates"), [] {
      std::vector<std::string> sorted = kTemplates;
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    }()) << name;
    EXPECT_EQ(FileNames(folder / "expected"), [] {
      std::vector<std::string> sorted = kFormats;
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    }()) << name;
    for (const std::string& format : kFormats) {
      const fs::path expected = folder / "expected" / format;
      if (fs::is_directory(expected)) {
        EXPECT_EQ(FileNames(expected), NcdNamesFor(inputs)) << name << " " << format;
      }
    }
  }
}

// The comparison names the first line that differs, so a failure says where.
TEST(GoldenCases, FirstDifferenceNamesTheLine) {
  EXPECT_FALSE(FirstDifference("A\r\nB\r\n", "A\r\nB\r\n"));
  EXPECT_EQ(FirstDifference("A\r\nB\r\n", "A\r\nC\r\n"), "line 2: expected \"B\\r\\n\", got \"C\\r\\n\"");
  EXPECT_EQ(FirstDifference("A\r\nB\r\n", "A\r\nB\n"), "line 2: expected \"B\\r\\n\", got \"B\\n\"");
  EXPECT_EQ(FirstDifference("A\r\n", "A\r\nB\r\n"), "line 2: expected (end of program), got \"B\\r\\n\"");
}

}  // namespace
}  // namespace trelvane

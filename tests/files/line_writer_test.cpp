// Lines written as the bytes they stand in (a run of a program's lines that
// Modify leaves alone) come out as the same lines written one by one: the
// same bytes, the same count, the same lines seen by a tap, also where the
// run outgrows the writer's buffer.

#include "files/line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/safe_output_file.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;

class Recorded : public LineTap {
 public:
  void Line(std::string_view line, std::uint64_t number) override {
    seen.push_back(std::to_string(number) + ":" + std::string(line));
  }
  std::vector<std::string> seen;
};

struct RunCase {
  const char* name;
  std::vector<std::string> lines;  // written one by one, then as one run
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Blocks(int count, std::size_t width) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("X" + std::to_string(i) + std::string(width, '.'));
  return lines;
}

class LinesAsTheyStand : public ::testing::TestWithParam<RunCase> {};

TEST_P(LinesAsTheyStand, WriteWhatWritingThemOneByOneWrites) {
  const std::vector<std::string>& lines = GetParam().lines;
  std::string run;
  for (const std::string& line : lines) run += line + "\r\n";
  for (const bool tapped : {false, true}) {
    TempDir dir;
    Recorded oneByOne;
    Recorded inOnePiece;
    {
      SafeOutputFile file(dir / "one.ncd");
      if (tapped) file.writer().SetTap(&oneByOne);
      file.writer().WriteLine("%");
      for (const std::string& line : lines) file.writer().WriteLine(line);
      file.writer().WriteLine("M30");
      EXPECT_EQ(file.writer().lines(), lines.size() + 2);
      file.Commit();
    }
    {
      SafeOutputFile file(dir / "run.ncd");
      if (tapped) file.writer().SetTap(&inOnePiece);
      file.writer().WriteLine("%");
      file.writer().WriteLinesAsTheyStand(run, lines.size());
      file.writer().WriteLine("M30");
      EXPECT_EQ(file.writer().lines(), lines.size() + 2) << (tapped ? "tapped" : "untapped");
      file.Commit();
    }
    EXPECT_EQ(ReadBytes(dir / "run.ncd"), ReadBytes(dir / "one.ncd")) << (tapped ? "tapped" : "untapped");
    EXPECT_EQ(inOnePiece.seen, oneByOne.seen);
    EXPECT_EQ(oneByOne.seen.size(), tapped ? lines.size() + 2 : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LinesAsTheyStand,
    ::testing::Values(RunCase{"None", {}}, RunCase{"EmptyLines", {"", "", "X1."}},
                      RunCase{"AFewBlocks", Blocks(5, 3)},
                      RunCase{"LongerThanTheBuffer", Blocks(30000, 20)},
                      RunCase{"OneLineLongerThanTheBuffer", {std::string(600000, 'L'), "Y2."}}),
    [](const ::testing::TestParamInfo<RunCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

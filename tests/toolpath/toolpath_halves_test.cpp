// A long program's second pass is drawn in two halves at once, the second
// resumed from the machine's state the first pass noted at the middle. The
// picture must be the one a single pass draws, pixel for pixel and line for
// line, whatever falls at the middle: an arc, a canned cycle (its return
// level is carried too), a tool change, a CR LF split from its line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "toolpath/toolpath.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = TRELVANE_SOURCE_DIR;

ToolpathOptions Options(ToolpathView view, std::uint64_t halvesFrom) {
  ToolpathOptions options;
  options.view = view;
  options.width = 160;
  options.height = 120;
  options.margin = 4;
  options.halvesFrom = halvesFrom;
  return options;
}

// The first pixel where two pictures differ, or "" when they are the same.
std::string Difference(const ToolpathPicture& a, const ToolpathPicture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  for (int row = 0; row < a.height(); ++row) {
    for (int column = 0; column < a.width(); ++column) {
      if (a.At(column, row) != b.At(column, row) || a.LineAt(column, row) != b.LineAt(column, row)) {
        return "pixel " + std::to_string(column) + "," + std::to_string(row) + ": line " +
               std::to_string(a.LineAt(column, row)) + " against " + std::to_string(b.LineAt(column, row));
      }
    }
  }
  if (a.markedBlocks() != b.markedBlocks()) return "marked blocks differ";
  return "";
}

// Every sample and G-code fixture program the model can draw, in every view:
// the halves' picture is the single pass's.
TEST(ToolpathHalves, DrawTheSinglePassPicture) {
  std::vector<fs::path> programs;
  for (const auto& entry : fs::directory_iterator(kSource / "tests/conversion/gcode_programs")) {
    if (entry.path().extension() == ".tap") programs.push_back(entry.path());
  }
  for (const char* name : {"examples/pocket.tap", "examples/contour.tap", "examples/finish3d.tap"}) {
    programs.push_back(kSource / name);
  }
  int drawn = 0;
  for (const fs::path& program : programs) {
    for (ToolpathView view : {ToolpathView::kTop, ToolpathView::kFront, ToolpathView::kSide, ToolpathView::kIso}) {
      SCOPED_TRACE(program.filename().string() + " " + ToolpathViewName(view));
      ToolpathResult whole = DrawToolpath(program, Options(view, 0));
      ToolpathResult halves = DrawToolpath(program, Options(view, 1));
      ASSERT_EQ(whole.outcome, halves.outcome);
      EXPECT_EQ(whole.message, halves.message);
      if (whole.outcome != ToolpathResult::Outcome::kDrawn) continue;
      EXPECT_EQ(Difference(whole.picture, halves.picture), "");
      ++drawn;
    }
  }
  EXPECT_GE(drawn, 4 * 15);  // most of them draw
}

// The middle falling on each line of a program in turn (the program cut
// short so its middle moves): arcs, a cycle whose return level was set
// before the middle, two tools, the marks, CR LF line ends, from memory.
TEST(ToolpathHalves, WhereverTheMiddleFalls) {
  const std::vector<std::string> lines = {
      "%", "O1000", "G21 G90 G17 G98", "T1 M6", "G0 X0 Y0 Z25", "G0 Z5", "G1 Z-2 F100",
      "G2 X20 Y0 I10 J0", "G3 X0 Y0 I-10 J0", "G0 Z30", "G81 X5 Y5 Z-4 R2 F80", "X15", "Y15", "G80",
      "T2 M6", "G0 X30 Y30 Z5", "G1 Z-1", "G1 X40 Y35", "G18 G2 X50 Z-1 I5 K0", "G17", "G0 Z25", "M30"};
  for (std::size_t count = 8; count <= lines.size(); ++count) {
    std::string program;
    for (std::size_t i = 0; i < count; ++i) program += lines[i] + "\r\n";
    SCOPED_TRACE(count);
    ToolpathOptions whole = Options(ToolpathView::kIso, 0), halves = Options(ToolpathView::kIso, 1);
    whole.markedLines = halves.markedLines = {{LineNumber(8), LineNumber(9)}, {LineNumber(12), LineNumber(12)}};
    ToolpathResult a = DrawToolpathText(program, whole);
    ToolpathResult b = DrawToolpathText(program, halves);
    ASSERT_EQ(a.outcome, ToolpathResult::Outcome::kDrawn) << a.message;
    ASSERT_EQ(b.outcome, ToolpathResult::Outcome::kDrawn) << b.message;
    EXPECT_EQ(Difference(a.picture, b.picture), "");
  }
}

}  // namespace
}  // namespace trelvane

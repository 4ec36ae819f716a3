// A part of a view drawn (the window's zoom and pan) and a program marked
// from one line on (where a converted program runs differently) or on some
// lines (the blocks a conversion's rules changed): the square of the drawing
// tests, looked at closely.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "toolpath/toolpath.h"

namespace trelvane {
namespace {

// A 50 mm square at Z-5 with tool 1; lines 8 to 11 are its edges.
const char kSquare[] =
    "%\nO1000\nG21 G90 G17\nT1 M6\nG0 X0 Y0 Z25\nG0 Z5\nG1 Z-5 F100\n"
    "G1 X50\nG1 Y50\nG1 X0\nG1 Y0\nG0 Z25\nM30\n";

ToolpathOptions Zoomed(ToolpathExtent extent) {
  ToolpathOptions options;
  options.width = 121;
  options.height = 101;
  options.margin = 0;
  options.extent = extent;
  return options;
}

// The bottom-left quarter: room 120 x 100 for 30 x 30 mm, so 10/3 pixels a
// millimetre, centred across (columns from 10): X0 at column 26.7, Y0 at row
// 83.3. The edges there are lines 8 (Y0) and 11 (X0); the summary stays the
// whole program's.
TEST(ToolpathZoom, DrawsThePartAskedForAtItsScale) {
  const ToolpathResult result = DrawToolpathText(kSquare, Zoomed({-5, 25, -5, 25}));
  ASSERT_EQ(result.outcome, ToolpathResult::Outcome::kDrawn) << result.message;
  const ToolpathPicture& picture = result.picture;
  EXPECT_NEAR(picture.fit().scale, 10.0 / 3.0, 1e-9);
  EXPECT_EQ(picture.LineAt(60, 83), 8u);   // X 10 on the bottom edge
  EXPECT_EQ(picture.LineAt(27, 40), 11u);  // Y 13 on the left edge
  EXPECT_EQ(picture.LineAt(60, 40), 0u);   // inside the square: nothing
  // The right and top edges lie outside the part shown.
  for (int row = 0; row < picture.height(); ++row) EXPECT_NE(picture.LineAt(120, row), 9u);
  EXPECT_DOUBLE_EQ(picture.summary().max[0], 50);
}

// Zoomed a hundred million times onto the middle of the bottom edge: the
// edge crosses the whole picture on its middle row, and pieces billions of
// pixels long are walked only where they are inside.
TEST(ToolpathZoom, DeepZoomDrawsOnlyWhatIsInside) {
  const ToolpathResult result = DrawToolpathText(kSquare, Zoomed({25 - 6e-7, 25 + 6e-7, -5e-7, 5e-7}));
  ASSERT_EQ(result.outcome, ToolpathResult::Outcome::kDrawn) << result.message;
  const ToolpathPicture& picture = result.picture;
  EXPECT_GT(picture.fit().scale, 1e7);
  for (int column = 0; column < picture.width(); ++column) EXPECT_EQ(picture.LineAt(column, 50), 8u) << column;
  EXPECT_EQ(picture.LineAt(60, 20), 0u);
}

// From the line asked for, every move is in the warning colour; before it,
// in the tool's (the first cut's ring stays over both).
TEST(ToolpathWarning, MarksMovesFromTheLineOn) {
  ToolpathOptions options;
  options.width = 121;
  options.height = 101;
  options.margin = 10;
  options.warnFromLine = 9;
  const ToolpathResult result = DrawToolpathText(kSquare, options);
  ASSERT_EQ(result.outcome, ToolpathResult::Outcome::kDrawn) << result.message;
  int before = 0, after = 0;
  for (int row = 0; row < result.picture.height(); ++row) {
    for (int column = 0; column < result.picture.width(); ++column) {
      const std::uint64_t line = result.picture.LineAt(column, row);
      if (result.picture.At(column, row) == kFirstCutColour) continue;  // the ring over the first cut
      if (line == 8) {
        EXPECT_EQ(result.picture.At(column, row), ToolColour(1));
        ++before;
      } else if (line >= 9) {
        EXPECT_EQ(result.picture.At(column, row), kWarningColour);
        ++after;
      }
    }
  }
  EXPECT_GT(before, 20);
  EXPECT_GT(after, 60);
}

// Marked lines are drawn in the warning colour, the lines either side of
// them in the tool's; marks and the line the warning starts from add up; the
// picture counts the marked lines that drew a move, once each, the whole
// program's even when zoomed, and none for marked lines that move nothing.
TEST(ToolpathWarning, MarksTheMovesOfMarkedLinesOnly) {
  struct Case {
    const char* name;
    std::vector<LineSpan> marked;
    std::uint64_t warnFrom;
    bool zoomed;
    std::vector<std::uint64_t> warned;  // of the edges, lines 8 to 11
    std::uint64_t markedBlocks;
  };
  const auto span = [](std::uint64_t first, std::uint64_t last) { return LineSpan{LineNumber(first), LineNumber(last)}; };
  const std::vector<Case> cases = {
      {"one edge", {span(9, 9)}, 0, false, {9}, 1},
      {"an edge and a stretch", {span(8, 8), span(10, 11)}, 0, false, {8, 10, 11}, 3},
      {"lines that move nothing", {span(1, 4), span(13, 13)}, 0, false, {}, 0},
      {"a mark before the warning's start", {span(9, 9)}, 11, false, {9, 11}, 1},
      {"zoomed on the bottom-left quarter", {span(8, 8), span(10, 11)}, 0, true, {8, 10, 11}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolpathOptions options = c.zoomed ? Zoomed({-5, 25, -5, 25}) : ToolpathOptions{};
    if (!c.zoomed) {
      options.width = 121;
      options.height = 101;
      options.margin = 10;
    }
    options.markedLines = c.marked;
    options.warnFromLine = c.warnFrom;
    const ToolpathResult result = DrawToolpathText(kSquare, options);
    ASSERT_EQ(result.outcome, ToolpathResult::Outcome::kDrawn) << result.message;
    const ToolpathPicture& picture = result.picture;
    EXPECT_EQ(picture.markedBlocks(), c.markedBlocks);
    std::map<std::uint64_t, int> pixels;  // of each edge
    for (int row = 0; row < picture.height(); ++row) {
      for (int column = 0; column < picture.width(); ++column) {
        const std::uint64_t line = picture.LineAt(column, row);
        if (line < 8 || line > 11 || picture.At(column, row) == kFirstCutColour) continue;
        const bool warned = std::find(c.warned.begin(), c.warned.end(), line) != c.warned.end();
        EXPECT_EQ(picture.At(column, row), warned ? kWarningColour : ToolColour(1)) << "line " << line;
        ++pixels[line];
      }
    }
    // Zoomed, only the bottom (8) and left (11) edges are in the picture.
    for (std::uint64_t line : c.zoomed ? std::vector<std::uint64_t>{8, 11} : std::vector<std::uint64_t>{8, 9, 10, 11}) {
      EXPECT_GT(pixels[line], 20) << "line " << line;
    }
  }
}

}  // namespace
}  // namespace trelvane

// Programs of a known shape drawn, and the pixels looked at: where the
// shape's edges fall given the fit and the margin, arcs at their radius in
// every plane, one colour per tool, rapids with gaps, the line under a
// pixel, the summary read out, and programs refused with their line.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "toolpath/toolpath.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using Lines = std::vector<std::string>;

std::string Program(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

ToolpathOptions Options(ToolpathView view, int width, int height, int margin) {
  ToolpathOptions options;
  options.view = view;
  options.width = width;
  options.height = height;
  options.margin = margin;
  return options;
}

bool Drawn(const ToolpathPicture& p, int column, int row) { return p.At(column, row) != kBackground; }

// True when a pixel within `reach` of (column, row) has `colour`.
bool NearColour(const ToolpathPicture& p, double column, double row, Rgb colour, int reach = 1) {
  const int c = static_cast<int>(std::lround(column)), r = static_cast<int>(std::lround(row));
  for (int dr = -reach; dr <= reach; ++dr) {
    for (int dc = -reach; dc <= reach; ++dc) {
      if (p.At(c + dc, r + dr) == colour) return true;
    }
  }
  return false;
}

// A square pocket edge of 50 mm, one pass at Z-5, tool 1. Lines 7 to 10 are
// its four edges.
const Lines kSquare = {
    "%",                   // 1
    "O1000",               // 2
    "G21 G90 G17",         // 3
    "T1 M6",               // 4
    "G0 X0 Y0 Z25",        // 5
    "G0 Z5",               // 6  (rapid down)
    "G1 Z-5 F100",         // 7  the plunge: first cut, from X0 Y0 Z5
    "G1 X50",              // 8  bottom edge (Y0)
    "G1 Y50",              // 9  right edge (X50)
    "G1 X0",               // 10 top edge (Y50)
    "G1 Y0",               // 11 left edge (X0)
    "G0 Z25",              // 12
    "M30",                 // 13
};

// The square in every view, its corners and edges where the fit puts them.
// Picture 121 x 101, margin 10: room 100 x 80 pixels.
//   top:   X 0..50, Y 0..50 -> scale min(100/50, 80/50) = 1.6, left 10 + (100 - 80)/2 = 20, top 10
//   front: X 0..50, Z -5..25 -> scale min(2, 80/30) = 2, left 10, top 10 + (80 - 60)/2 = 20
//   side:  Y 0..50, Z -5..25 -> the same as the front
// Each row: a pixel on the path's cut at Z-5 (column, row) and the line that
// drew it last.
struct EdgePixel {
  ToolpathView view;
  int column, row;
  std::uint64_t line;
};
const EdgePixel kSquareEdges[] = {
    // top: bottom edge Y0 at row 90, from column 20 (X0) to 100 (X50)
    {ToolpathView::kTop, 60, 90, 8},
    {ToolpathView::kTop, 100, 50, 9},  // right edge X50, halfway up
    {ToolpathView::kTop, 60, 10, 10},  // top edge Y50
    {ToolpathView::kTop, 20, 50, 11},  // left edge X0
    // front: Z-5 at row 20 + 30 * 2 = 80; X0 column 10, X50 column 110
    {ToolpathView::kFront, 60, 80, 10},   // X edges drawn by 8 and again by 10
    {ToolpathView::kFront, 110, 80, 10},  // the right edge is a point at X50, where line 10 starts
    {ToolpathView::kFront, 10, 80, 12},   // X0 Z-5: the plunge's end, where the last rapid starts up
    // side: Y0 column 10, Y50 column 110
    {ToolpathView::kSide, 60, 80, 11},
    {ToolpathView::kSide, 110, 80, 11},  // Y50: line 11 starts back from there
};

TEST(ToolpathSquare, EdgesFallOnTheRowsAndColumnsOfTheFit) {
  for (const EdgePixel& e : kSquareEdges) {
    SCOPED_TRACE(std::string(ToolpathViewName(e.view)) + " " + std::to_string(e.column) + "," + std::to_string(e.row));
    ToolpathResult r = DrawToolpathText(Program(kSquare), Options(e.view, 121, 101, 10));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    EXPECT_EQ(r.picture.At(e.column, e.row), ToolColour(1));
    EXPECT_EQ(r.picture.LineAt(e.column, e.row), e.line);
  }
}

TEST(ToolpathSquare, TopViewDrawsTheOutlineAndNothingElse) {
  ToolpathResult r = DrawToolpathText(Program(kSquare), Options(ToolpathView::kTop, 121, 101, 10));
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  const ToolpathPicture& p = r.picture;
  // Every pixel of the four edges, away from the first cut's ring at (20, 90).
  for (int i = 0; i <= 80; ++i) {
    const int column = 20 + i, row = 10 + i;
    if (column > 28) {
      EXPECT_EQ(p.At(column, 90), ToolColour(1)) << column;
    }
    EXPECT_EQ(p.At(column, 10), ToolColour(1)) << column;
    EXPECT_EQ(p.At(100, row), ToolColour(1)) << row;
    if (row < 82) {
      EXPECT_EQ(p.At(20, row), ToolColour(1)) << row;
    }
  }
  // Nothing else: no pixel inside, outside, or one off the edges.
  int stray = 0;
  for (int row = 0; row < p.height(); ++row) {
    for (int column = 0; column < p.width(); ++column) {
      const bool onEdge = ((row == 10 || row == 90) && column >= 20 && column <= 100) ||
                          ((column == 20 || column == 100) && row >= 10 && row <= 90);
      const bool nearMarker = std::abs(column - 20) <= 7 && std::abs(row - 90) <= 7;
      if (!onEdge && !nearMarker && Drawn(p, column, row)) ++stray;
    }
  }
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(p.At(60, 50), kBackground);
  EXPECT_EQ(p.LineAt(60, 50), 0u);
}

TEST(ToolpathSquare, FirstCutIsMarkedWhereItStarts) {
  ToolpathResult r = DrawToolpathText(Program(kSquare), Options(ToolpathView::kTop, 121, 101, 10));
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  // A ring of radius 5 about (20, 90), the pixel of X0 Y0.
  int ring = 0;
  for (int row = 80; row <= 100; ++row) {
    for (int column = 10; column <= 30; ++column) {
      if (r.picture.At(column, row) == kFirstCutColour) {
        ++ring;
        EXPECT_NEAR(std::hypot(column - 20.0, row - 90.0), 5.0, 1.0) << column << "," << row;
      }
    }
  }
  EXPECT_GE(ring, 20);
  EXPECT_EQ(r.picture.summary().firstCutLine, 7u);
}

// The summary a screen reader reads, for the square in mm and in inch, a
// program with no cut and one that draws nothing.
TEST(ToolpathSummary, SaysMovesToolsExtentAndFirstCut) {
  Lines inch = kSquare;
  inch[2] = "G20 G90 G17";
  const struct {
    Lines program;
    std::string text;
  } cases[] = {
      // The first rapid starts from nowhere known: 7 moves.
      {kSquare, "7 moves, tool 1, X 0 to 50 mm, Y 0 to 50 mm, Z -5 to 25 mm, first cut at X0 Y0 Z5 mm"},
      {inch, "7 moves, tool 1, X 0 to 50 inch, Y 0 to 50 inch, Z -5 to 25 inch, first cut at X0 Y0 Z5 inch"},
      {{"G21", "G0 X1.5 Y2 Z3", "G0 X-2.25", "G0 Y2.5"},
       "2 moves, no tool called, X -2.25 to 1.5 mm, Y 2 to 2.5 mm, Z 3 to 3 mm, no cut"},
      {{"T2 M6", "T7 M6", "G0 X0 Y0 Z0", "G0 X1", "T3 M6", "G1 X2"},
       "2 moves, tools 3 and 7, X 0 to 2, Y 0 to 0, Z 0 to 0, first cut at X1 Y0 Z0, units not stated"},
      {{"G0 X0 Y0 Z0", "G1 X0.5", "T3 M6", "G1 X2"},
       "2 moves, tool 3, some moves before any tool, X 0 to 2, Y 0 to 0, Z 0 to 0, first cut at X0 Y0 Z0, units not stated"},
      {{"G21", "G1 X5"}, "0 moves, nothing to draw"},
  };
  for (const auto& c : cases) {
    ToolpathResult r = DrawToolpathText(Program(c.program), Options(ToolpathView::kTop, 100, 100, 5));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    EXPECT_EQ(r.picture.summary().Text(), c.text);
  }
}

// A circle of radius 20 about X25 Y25, written four ways. Picture 201 x 201,
// margin 10: X and Y 5..45 fill 180 pixels, 4.5 a millimetre, so the centre
// is at (100, 100) and the radius 90 pixels.
TEST(ToolpathArcs, CircleLiesAtItsRadiusAllRound) {
  const Lines start = {"G21 G90 G17", "T1 M6", "G0 X45 Y25 Z1", "G1 Z-1 F100"};
  const struct {
    const char* name;
    Lines arcs;
  } cases[] = {
      {"G2 quarters I J", {"G2 X25 Y5 I-20 J0", "G2 X5 Y25 I0 J20", "G2 X25 Y45 I20 J0", "G2 X45 Y25 I0 J-20"}},
      {"G2 full circle", {"G2 X45 Y25 I-20 J0"}},
      {"G2 quarters R", {"G2 X25 Y5 R20", "G2 X5 Y25 R20", "G2 X25 Y45 R20", "G2 X45 Y25 R20"}},
      {"G3 halves", {"G3 X5 Y25 I-20 J0", "G3 X45 Y25 I20 J0"}},
      {"G2 half by R-", {"G2 X5 Y25 R-20", "G2 X45 Y25 I20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines program = start;
    program.insert(program.end(), c.arcs.begin(), c.arcs.end());
    ToolpathResult r = DrawToolpathText(Program(program), Options(ToolpathView::kTop, 201, 201, 10));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    const ToolpathPicture& p = r.picture;
    EXPECT_DOUBLE_EQ(p.fit().scale, 4.5);
    int drawn = 0;
    for (int row = 0; row < p.height(); ++row) {
      for (int column = 0; column < p.width(); ++column) {
        if (p.At(column, row) != ToolColour(1)) continue;
        ++drawn;
        EXPECT_NEAR(std::hypot(column - 100.0, row - 100.0), 90.0, 1.0) << column << "," << row;
      }
    }
    // All round: every degree has a pixel of the circle within a pixel.
    for (int degree = 0; degree < 360; ++degree) {
      const double a = degree * 3.14159265358979 / 180;
      if (degree < 4 || degree > 356) continue;  // the first cut's ring at X45 Y25
      EXPECT_TRUE(NearColour(p, 100 + 90 * std::cos(a), 100 - 90 * std::sin(a), ToolColour(1))) << degree;
    }
    EXPECT_GT(drawn, 500);
    EXPECT_DOUBLE_EQ(p.summary().min[0], 5);
    EXPECT_DOUBLE_EQ(p.summary().max[0], 45);
    EXPECT_DOUBLE_EQ(p.summary().min[1], 5);
    EXPECT_DOUBLE_EQ(p.summary().max[1], 45);
  }
}

// A half circle of radius 10 from the origin to 20 along the plane's first
// horizontal axis, G2, in each plane: which way it bulges is the plane's
// clockwise, and its far point is in the extent (the arc is cut at its
// quarters). Looked at in the view that shows the plane.
TEST(ToolpathArcs, ArcsTurnTheRightWayInEveryPlane) {
  const struct {
    const char* plane;
    const char* arc;
    ToolpathView view;
    int axis;            // the axis the half circle reaches out along
    double reach;        // its extreme there
    double farA, farB;   // the far point in the view's (right, up) program coordinates
  } cases[] = {
      {"G17", "G2 X20 Y0 I10 J0", ToolpathView::kTop, 1, 10, 10, 10},     // clockwise from above: up in Y
      {"G3 G17", "G3 X20 Y0 I10 J0", ToolpathView::kTop, 1, -10, 10, -10},
      {"G18", "G2 X20 Z0 I10 K0", ToolpathView::kFront, 2, -10, 10, -10},  // down in Z
      {"G19", "G2 Y20 Z0 J10 K0", ToolpathView::kSide, 2, 10, 10, 10},     // up in Z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arc);
    ToolpathResult r = DrawToolpathText(Program({"G21 G90", c.plane, "G0 X0 Y0 Z0", c.arc}),
                                        Options(c.view, 101, 101, 10));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    const ToolpathSummary& s = r.picture.summary();
    EXPECT_DOUBLE_EQ(c.reach < 0 ? s.min[c.axis] : s.max[c.axis], c.reach);
    EXPECT_DOUBLE_EQ(c.reach < 0 ? s.max[c.axis] : s.min[c.axis], 0);
    // The far point is drawn where the fit puts it.
    double column, row;
    const double x = c.view == ToolpathView::kSide ? 0 : c.farA;
    const double y = c.view == ToolpathView::kTop ? c.farB : c.view == ToolpathView::kSide ? c.farA : 0;
    const double z = c.view == ToolpathView::kTop ? 0 : c.farB;
    r.picture.fit().ToPixel(x, y, z, column, row);
    EXPECT_TRUE(NearColour(r.picture, column, row, ToolColour(kNoTool))) << column << "," << row;
    EXPECT_EQ(r.picture.LineAt(static_cast<int>(std::lround(column)), static_cast<int>(std::lround(row))), 4u);
  }
}

// The square, seen in each view: the corners of its cut and the middle of
// its plunge are drawn pixels where the view's projection puts them, and
// the middle of the pocket is not.
TEST(ToolpathViews, CornersAreDrawnWhereTheProjectionPutsThem) {
  const double corners[][3] = {{0, 0, -5}, {50, 0, -5}, {50, 50, -5}, {0, 50, -5}, {25, 0, -5}, {0, 0, 0}};
  for (ToolpathView view : {ToolpathView::kTop, ToolpathView::kFront, ToolpathView::kSide, ToolpathView::kIso}) {
    SCOPED_TRACE(ToolpathViewName(view));
    ToolpathResult r = DrawToolpathText(Program(kSquare), Options(view, 300, 200, 15));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    const ToolpathFit& fit = r.picture.fit();
    for (const auto& c : corners) {
      double column, row;
      fit.ToPixel(c[0], c[1], c[2], column, row);
      EXPECT_TRUE(column >= 15 && column <= 284 && row >= 15 && row <= 184) << column << "," << row;
      EXPECT_TRUE(NearColour(r.picture, column, row, ToolColour(1), 0)) << c[0] << " " << c[1] << " " << c[2];
    }
    // The fit: the extent touches the margins on one axis and is centred on the other.
    double u0, v0, u1, v1;
    fit.Project(0, 0, 0, u0, v0);
    fit.Project(50, 50, 0, u1, v1);
    const double du = fit.uMax - fit.uMin, dv = fit.vMax - fit.vMin;
    EXPECT_NEAR(fit.scale, std::min(269 / du, 169 / dv), 1e-9);
    EXPECT_NEAR(fit.left * 2 + du * fit.scale, 299, 1e-9);
    EXPECT_NEAR(fit.top * 2 + dv * fit.scale, 199, 1e-9);
  }
  // The isometric projection's numbers: X to the right and up, Y to the left and up, Z up.
  ToolpathFit iso;
  iso.view = ToolpathView::kIso;
  const struct {
    double x, y, z, u, v;
  } points[] = {{1, 0, 0, 0.8660254, 0.5}, {0, 1, 0, -0.8660254, 0.5}, {0, 0, 1, 0, 1}, {2, 2, -1, 0, 1}};
  for (const auto& p : points) {
    double u, v;
    iso.Project(p.x, p.y, p.z, u, v);
    EXPECT_NEAR(u, p.u, 1e-7);
    EXPECT_NEAR(v, p.v, 1e-7);
  }
}

// Two tools, two colours: tool 1 cuts the square, tool 2 a line beside it.
TEST(ToolpathTools, EachToolHasItsColour) {
  Lines program = kSquare;
  program.pop_back();
  for (const char* line : {"T2 M6", "G0 X60 Y0 Z5", "G1 Z-5", "G1 Y50", "G0 Z25", "M30"}) program.push_back(line);
  ToolpathResult r = DrawToolpathText(Program(program), Options(ToolpathView::kTop, 141, 101, 10));
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  const ToolpathPicture& p = r.picture;
  // X 0..60, Y 0..50: scale min(120/60, 80/50) = 1.6, left 10 + (120 - 96)/2 = 22.
  const int square = 22 + 25 * 16 / 10, line2 = 22 + 60 * 16 / 10;
  EXPECT_EQ(p.At(square, 10), ToolColour(1));
  EXPECT_EQ(p.At(line2, 50), ToolColour(2));
  EXPECT_NE(ToolColour(1), ToolColour(2));
  std::set<std::tuple<int, int, int>> colours;
  for (int row = 0; row < p.height(); ++row) {
    for (int column = 0; column < p.width(); ++column) {
      const Rgb c = p.At(column, row);
      if (c != kBackground && c != kFirstCutColour) colours.insert({c.r, c.g, c.b});
    }
  }
  EXPECT_EQ(colours.size(), 2u);
  EXPECT_EQ(p.summary().tools, (std::vector<int>{1, 2}));
  // The palette: distinct for ten tools in a row, then round again.
  std::set<std::tuple<int, int, int>> palette;
  for (int tool = 1; tool <= 10; ++tool) {
    const Rgb c = ToolColour(tool);
    EXPECT_NE(c, kBackground);
    EXPECT_NE(c, kFirstCutColour);
    palette.insert({c.r, c.g, c.b});
  }
  EXPECT_EQ(palette.size(), 10u);
  EXPECT_EQ(ToolColour(11), ToolColour(1));
}

// A rapid is dashed, a feed solid, along the same length.
TEST(ToolpathMoves, RapidsHaveGapsAndFeedsNone) {
  const std::string program = Program({"G21 G90", "G0 X0 Y0 Z0", "G0 X100", "G0 Y10", "G1 X0"});
  ToolpathOptions options = Options(ToolpathView::kTop, 121, 31, 10);
  ToolpathResult r = DrawToolpathText(program, options);
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  // X 0..100 over 100 pixels, Y 0..10 over 10: Y0 at row 20, Y10 at row 10.  The first
  // rapid starts from nowhere known and is left out.
  int rapidOn = 0, rapidGaps = 0, feedOn = 0;
  bool wasOn = true;
  for (int column = 10; column <= 110; ++column) {
    const bool on = Drawn(r.picture, column, 20);
    rapidOn += on;
    if (!on && wasOn) ++rapidGaps;
    wasOn = on;
    feedOn += Drawn(r.picture, column, 10);
  }
  EXPECT_EQ(feedOn, 101);
  EXPECT_GT(rapidGaps, 5);
  EXPECT_NEAR(rapidOn, 51, 5);  // as many pixels drawn as left out
}

// Moves the plot leaves out: a return to the reference point and what runs
// from it, moves in machine coordinates, moves from a place not known.
TEST(ToolpathMoves, MovesWithoutKnownEndsAreLeftOut) {
  const struct {
    const char* name;
    Lines program;
    std::uint64_t moves;
  } cases[] = {
      {"return and after it", {"G21 G90", "G0 X0 Y0 Z5", "G1 X1", "G28 Z10", "G0 X10 Y10", "G0 Z5", "G1 X20"}, 2},
      {"machine coordinates", {"G21 G90", "G0 X0 Y0 Z5", "G1 X1", "G53 G0 Z0", "G0 X10 Y10", "G0 Z5", "G1 X20"}, 2},
      {"nothing known", {"G21 G90", "G1 X10 F100", "G1 Y10", "G1 Z2", "G1 X20"}, 1},
      {"incremental from unknown", {"G21 G91", "G1 X10 Y10 Z0", "G90 G0 X0 Y0 Z0", "G91 G1 X5", "G1 Y5"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolpathResult r = DrawToolpathText(Program(c.program), Options(ToolpathView::kTop, 101, 101, 10));
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
    EXPECT_EQ(r.picture.summary().moves, c.moves);
  }
  // The return's and the next rapid's way from X1 Y0 to X10 Y10 is not drawn.
  ToolpathResult r = DrawToolpathText(Program(cases[0].program), Options(ToolpathView::kTop, 101, 101, 10));
  double column, row;
  r.picture.fit().ToPixel(5, 5, 5, column, row);
  EXPECT_FALSE(NearColour(r.picture, column, row, ToolColour(kNoTool), 2));
}

// A drilling cycle: over the hole at rapid, down to R at rapid, the plunge
// at feed to the hole's Z, back up to the initial level (G98).
TEST(ToolpathMoves, CycleDrawsItsPlungeAndRetract) {
  const std::string program = Program({"G21 G90 G17", "T3 M6", "G0 X0 Y0 Z10", "G98 G81 X20 Y0 Z-5 R2 F100", "X40",
                                       "G80", "M30"});
  ToolpathResult r = DrawToolpathText(program, Options(ToolpathView::kFront, 101, 61, 10));
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  const ToolpathPicture& p = r.picture;
  EXPECT_EQ(p.summary().moves, 2u);
  EXPECT_DOUBLE_EQ(p.summary().min[2], -5);
  EXPECT_DOUBLE_EQ(p.summary().max[2], 10);
  EXPECT_EQ(p.summary().firstCutLine, 4u);
  EXPECT_DOUBLE_EQ(p.summary().firstCutAt[2], 2);
  // X 0..40, Z -5..10: scale min(80/40, 40/15) = 2, top 10 + (40 - 30)/2 = 15; Z-5 at
  // row 15 + 30 = 45, Z2 at row 31. The second hole's plunge (X40, column 90) is solid
  // from R down.
  for (int row = 31; row <= 45; ++row) {
    EXPECT_EQ(p.At(90, row), ToolColour(3)) << row;
    EXPECT_EQ(p.LineAt(90, row), 5u) << row;
  }
}

// The pixel under a click names the line that drew it; a line's moves are
// found again where they are drawn.
TEST(ToolpathClicks, LineAtAndLocateAgree) {
  const std::string program = Program(kSquare);
  const ToolpathOptions options = Options(ToolpathView::kTop, 121, 101, 10);
  ToolpathResult r = DrawToolpathText(program, options);
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn) << r.message;
  const struct {
    std::uint64_t line;
    int left, top, right, bottom;
  } cases[] = {
      {8, 20, 90, 100, 90},
      {9, 100, 10, 100, 90},
      {10, 20, 10, 100, 10},
      {11, 20, 10, 20, 90},
      {7, 20, 90, 20, 90},  // the plunge: one pixel from above
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolpathSpot spot = LocateToolpathLineInText(program, options, r.picture, c.line);
    ASSERT_FALSE(spot.empty());
    EXPECT_EQ(spot.left, c.left);
    EXPECT_EQ(spot.top, c.top);
    EXPECT_EQ(spot.right, c.right);
    EXPECT_EQ(spot.bottom, c.bottom);
    // The middle of the line's box shows that line (the plunge's pixel was drawn over by
    // the last rapid, line 12).
    const std::uint64_t shown = r.picture.LineAt((c.left + c.right) / 2, (c.top + c.bottom) / 2);
    EXPECT_EQ(shown, c.line == 7 ? 12u : c.line);
  }
  for (std::uint64_t line : {1u, 4u, 13u, 99u}) {
    EXPECT_TRUE(LocateToolpathLineInText(program, options, r.picture, line).empty()) << line;
  }
}

// Programs the plot refuses, with the line and why.
TEST(ToolpathRefusal, NamesTheLineItCannotDraw) {
  const struct {
    Lines program;
    std::uint64_t line;
    std::string message;
  } cases[] = {
      {{"G21 G90", "G0 X0 Y0 Z5", "#100=5", "G1 X10"}, 3, "line 3: the model cannot run this block: #100=5"},
      {{"G21 G90", "G0 X0 Y0 Z5", "G1 X#100"}, 3, "line 3: the model cannot run this block: G1 X#100"},
      {{"G21 G90", "G0 X0 Y0 Z5", "G68 X0 Y0 R45", "G1 X10"}, 4,
       "line 4: the plot cannot draw a move under a rotation (G68)"},
      {{"G21 G90", "G0 X0 Y0 Z5", "G51 X0 Y0 P2", "G1 X10"}, 4, "line 4: the plot cannot draw a move under scaling (G51)"},
      {{"G21 G90", "G0 X0 Y0 Z5", "G1 X5", "G20", "G1 X10"}, 5,
       "line 5: the program changes its units to inch while it moves; the plot draws in one unit"},
  };
  for (const auto& c : cases) {
    ToolpathResult r = DrawToolpathText(Program(c.program), Options(ToolpathView::kTop, 50, 50, 5));
    EXPECT_EQ(r.outcome, ToolpathResult::Outcome::kRefused);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.picture.width(), 0);
  }
}

// Views by name, as the command line takes them.
TEST(ToolpathViews, NamesRoundTrip) {
  for (ToolpathView view : {ToolpathView::kTop, ToolpathView::kFront, ToolpathView::kSide, ToolpathView::kIso}) {
    EXPECT_EQ(ParseToolpathView(ToolpathViewName(view)), view);
  }
  for (const char* bad : {"", "Top", "isometric", "back"}) EXPECT_FALSE(ParseToolpathView(bad)) << bad;
}

// A long program: progress rises to 1, and a raised stop ends the drawing.
TEST(ToolpathProgress, RisesAndStops) {
  std::string program = "G21 G90\nG0 X0 Y0 Z0\n";
  for (int i = 0; i < 200000; ++i) program += i % 2 ? "G1 X10\n" : "G1 X0\n";
  std::vector<double> seen;
  ToolpathResult r =
      DrawToolpathText(program, Options(ToolpathView::kTop, 60, 40, 5), [&seen](double d) { seen.push_back(d); });
  ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 1);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_EQ(r.picture.summary().moves, 200000u);  // the first rapid starts from nowhere known

  CancelToken stop;
  int calls = 0;
  ToolpathResult stopped = DrawToolpathText(
      program, Options(ToolpathView::kTop, 60, 40, 5),
      [&](double) {
        if (++calls == 2) stop.Request();
      },
      stop);
  EXPECT_EQ(stopped.outcome, ToolpathResult::Outcome::kStopped);
  EXPECT_LT(calls, 5);
}

// Every line is run once, in order, under its own number, from a file (CR
// LF, read in blocks: the lines cross their edges) as from memory, and the
// pixels it drew name it. Each row of the picture is drawn by one feed
// alone: the return before it leaves the position unknown, so the rapid
// after it is not drawn.
TEST(ToolpathLines, EveryLineKeepsItsNumber) {
  constexpr int kRows = 10000;  // 30,001 lines, 600 kB: several read blocks
  std::vector<std::string> lines = {"G21 G90"};
  for (int r = 0; r < kRows; ++r) {
    lines.push_back("G28 X0 Y0 Z0");
    lines.push_back("G0 X0 Y" + std::to_string(r) + " Z0");
    lines.push_back("G1 X9 F100");
  }
  test_support::TempDir dir;
  test_support::WriteLines(dir / "rows.tap", lines);
  const ToolpathOptions options = Options(ToolpathView::kTop, 10, kRows, 0);
  ToolpathResult fromFile = DrawToolpath(dir / "rows.tap", options);
  ToolpathResult fromText = DrawToolpathText(Program(lines), options);
  for (const ToolpathResult* r : {&fromFile, &fromText}) {
    ASSERT_EQ(r->outcome, ToolpathResult::Outcome::kDrawn) << r->message;
    EXPECT_EQ(r->picture.summary().moves, static_cast<std::uint64_t>(kRows));
    int wrong = 0;
    for (int r0 = 0; r0 < kRows && wrong < 5; ++r0) {
      const auto expected = static_cast<std::uint64_t>(3 * r0 + 4);  // the row's feed
      for (int column : {0, 5, 9}) {
        const std::uint64_t line = r->picture.LineAt(column, kRows - 1 - r0);
        if (line != expected) {
          ADD_FAILURE() << "row " << r0 << " column " << column << ": line " << line << ", not " << expected;
          ++wrong;
        }
      }
    }
  }
}

}  // namespace
}  // namespace trelvane

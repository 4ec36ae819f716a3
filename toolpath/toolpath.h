#pragma once

// The toolpath of a part program drawn into a picture: every move the
// controller model hands on, projected in one view and fitted into a buffer
// of pixels, streaming. The program is read twice: the first pass runs the
// model to find the extent of what is drawn (in the view's projection), the
// second draws. Memory is the buffer and a line per pixel, whatever the
// program's size; no move is held.
//
// What is drawn: feeds solid, rapids dashed, arcs as arcs in their plane
// (G17, G18, G19, cut into short segments by angle), a canned cycle as its
// move over the hole, its plunge and its retract; each tool in its own
// colour; a ring where the first cut starts. Left out: returns to a
// reference point and moves in machine coordinates (their ends are not known
// in work coordinates), and every move one of whose ends in X, Y or Z is not
// known. A program the model cannot run, or that changes units, rotates,
// scales, mirrors or goes polar while it moves, is refused with its line
// rather than drawn wrong.
//
// Standard C++ only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/cancel.h"
#include "files/line_position.h"
#include "gcode/controller_model.h"

namespace trelvane {

// How the program is looked at.
enum class ToolpathView : std::uint8_t {
  kTop,    // XY, from above: X to the right, Y up
  kFront,  // XZ, from the front: X to the right, Z up
  kSide,   // YZ, from the right: Y to the right, Z up
  kIso,    // isometric: right = (X - Y) cos 30°, up = (X + Y) sin 30° + Z
};

// "top", "front", "side", "iso"; nothing for any other name.
std::optional<ToolpathView> ParseToolpathView(std::string_view name);
const char* ToolpathViewName(ToolpathView view);

struct Rgb {
  std::uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kFirstCutColour{220, 0, 0};
// A converted program's path from where it runs differently from its input.
inline constexpr Rgb kWarningColour{255, 0, 0};
// A tool's colour, from a fixed palette by its number (ten colours, none of
// them white or the first cut's red); tool 0 and a tool not known are grey.
Rgb ToolColour(int tool);
inline constexpr int kNoTool = -1;

// A part of a view's projection (u right, v up), in program units.
struct ToolpathExtent {
  double uMin = 0, uMax = 0, vMin = 0, vMax = 0;
};

struct ToolpathOptions {
  ToolpathView view = ToolpathView::kTop;
  int width = 1200;
  int height = 900;
  int margin = 20;  // pixels left white on every side
  // The controls here start in G17 G40 G90 G94 G98 G54: a program that never
  // says G90 is drawn as absolute, as the machine runs it.
  ModelOptions model = [] {
    ModelOptions m;
    m.resetModes = true;
    return m;
  }();
  std::uint32_t dashPixels = 4;  // a rapid's dashes and gaps
  // The part of the view to draw (a zoom, a pan); the program's whole
  // extent when absent. The summary is the whole program's either way.
  std::optional<ToolpathExtent> extent;
  // Moves of this line (from 1) and after are drawn in kWarningColour; 0 for none.
  std::uint64_t warnFromLine = 0;
  // Moves of these lines are drawn in kWarningColour too: stretches of
  // lines, ascending and apart (a converted program's header, the body
  // blocks the rules rewrote, its footer), so a few entries mark a program
  // of any size. Each move finds its stretch by walking on from the last.
  std::vector<LineSpan> markedLines;
  // A program of at least this many bytes is drawn in two halves at once,
  // the second on a thread of its own from the machine's state the first
  // pass noted at the middle (the same picture, sooner on two cores); 0:
  // always in one.
  std::uint64_t halvesFrom = std::uint64_t{8} << 20;
  // Such a program's first pass is run in two halves at once too. The
  // second starts from a guess of the machine's state at the middle: the
  // state after the program's first `guessHeader` bytes (its header: units,
  // plane, work offset, tool, length offset), run on over the `guessWarmUp`
  // bytes of lines before the middle (the position, motion, feed). The
  // guess is taken only when it equals, to the bit, the state the first
  // half reaches there; when not, the second half is run again from that
  // state. Either way the results are the single pass's.
  std::uint64_t guessHeader = std::uint64_t{1} << 20;
  std::uint64_t guessWarmUp = std::uint64_t{64} << 10;
};

// How a view's projection (u right, v up) becomes pixels: the extent
// [uMin, uMax] x [vMin, vMax] is scaled by one factor into the buffer less
// its margins, centred, rows counted down from the top:
//   scale = min((width - 1 - 2 margin) / (uMax - uMin), (height - 1 - 2 margin) / (vMax - vMin))
//   column = margin + ((width - 1 - 2 margin) - (uMax - uMin) scale) / 2 + (u - uMin) scale
//   row    = margin + ((height - 1 - 2 margin) - (vMax - vMin) scale) / 2 + (vMax - v) scale
// An extent of no width (or height) takes the other's scale; of neither, 1.
struct ToolpathFit {
  ToolpathView view = ToolpathView::kTop;
  double uMin = 0, uMax = 0, vMin = 0, vMax = 0;
  double scale = 1;
  double left = 0, top = 0;  // the pixel of (uMin, vMax)

  // The view's projection of a point in program units.
  void Project(double x, double y, double z, double& u, double& v) const;
  // The pixel (column, row, not yet rounded) of a point in program units.
  void ToPixel(double x, double y, double z, double& column, double& row) const;
};

// What a screen reader says of the program's toolpath.
struct ToolpathSummary {
  std::uint64_t moves = 0;   // moves drawn
  std::vector<int> tools;    // tools of those moves, ascending (kNoTool for a move before any tool is known)
  int units = kNoCode;       // 200 inch, 210 mm, kNoCode when the program never said
  double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};  // X Y Z of what is drawn
  bool firstCut = false;
  double firstCutAt[3] = {0, 0, 0};
  std::uint64_t firstCutLine = 0;

  // "412 moves, tools 1 and 2, X 0 to 50 mm, Y 0 to 50 mm, Z -5 to 25 mm,
  // first cut at X10 Y10 Z-1 mm".
  std::string Text() const;
};

// The drawn picture: RGB bytes, rows from the top, and per pixel the last
// program line that drew there.
class ToolpathPicture {
 public:
  ToolpathPicture() = default;
  ToolpathPicture(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Three bytes (red, green, blue) a pixel, width * 3 a row, top row first.
  const std::vector<std::uint8_t>& rgb() const { return rgb_; }
  Rgb At(int column, int row) const;
  // The last line (from 1) that drew the pixel; 0 for none or outside.
  std::uint64_t LineAt(int column, int row) const;
  const ToolpathSummary& summary() const { return summary_; }
  const ToolpathFit& fit() const { return fit_; }
  // How many of the options' marked lines drew a move (in the whole
  // program, zoomed or not; fewer when the drawing was stopped).
  std::uint64_t markedBlocks() const { return markedBlocks_; }

 private:
  friend class ToolpathPainter;
  int width_ = 0, height_ = 0;
  std::uint64_t markedBlocks_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint64_t> lines_;
  ToolpathSummary summary_;
  ToolpathFit fit_;
};

// How far the drawing is: from 0 to 1 over both passes.
using ToolpathProgress = std::function<void(double done)>;

struct ToolpathResult {
  enum class Outcome : std::uint8_t {
    kDrawn,
    kStopped,  // the stop flag was raised: the picture is not whole
    kRefused,  // the program cannot be drawn: `line` and `message`
  };
  Outcome outcome = Outcome::kDrawn;
  std::uint64_t line = 0;
  // "line 12: the model cannot run this block: #1=2"
  std::string message;
  ToolpathPicture picture;
};

// Draws the program in `path`, reading it twice. `progress` is called now
// and then; a raised `stop` ends the drawing within a few thousand lines
// (the window's Escape, the command line's Ctrl-C). Throws
// FileError when the file cannot be read, or changed between the passes.
ToolpathResult DrawToolpath(const std::filesystem::path& path, const ToolpathOptions& options,
                            const ToolpathProgress& progress = {}, const CancelToken& stop = CancelToken::Never());
// The same for a program held in memory (lines split at LF, CR LF or CR).
ToolpathResult DrawToolpathText(std::string_view program, const ToolpathOptions& options,
                                const ToolpathProgress& progress = {}, const CancelToken& stop = CancelToken::Never());

// Where a line's moves are drawn, for a highlight: its segments in pixels
// (column, row, not rounded) and the box of pixels around them.
struct ToolpathSpot {
  struct Segment {
    double column0, row0, column1, row1;
  };
  std::vector<Segment> segments;
  int left = 0, top = 0, right = -1, bottom = -1;  // empty when right < left
  bool empty() const { return segments.empty(); }
};

// Runs the model over the program again up to `line` and returns where that
// line's moves lie in `picture` (drawn with `options`); empty when the line
// draws nothing. Reads no further than the line. Throws FileError.
ToolpathSpot LocateToolpathLine(const std::filesystem::path& path, const ToolpathOptions& options,
                                const ToolpathPicture& picture, std::uint64_t line);
ToolpathSpot LocateToolpathLineInText(std::string_view program, const ToolpathOptions& options,
                                      const ToolpathPicture& picture, std::uint64_t line);

}  // namespace trelvane

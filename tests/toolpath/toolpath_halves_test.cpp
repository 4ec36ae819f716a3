// A long program's second pass is drawn in two halves at once, the second
// resumed from the machine's state the first pass noted at the middle. The
// picture must be the one a single pass draws, pixel for pixel and line for
// line, whatever falls at the middle: an arc, a canned cycle (its return
// level is carried too), a tool change, a CR LF split from its line.
//
// Its first pass runs in two halves too, the second from a guessed state
// (the header's, run on over some lines before the middle), taken only when
// it is the true state there. Right or wrong, the extent, the summary, a
// refusal's line and words and the picture must be the single pass's: the
// guess is made wrong here by a tool change, incremental moves, a work
// offset, units, a rotation cancelled between the header and the middle.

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

// What differs between two drawings of a program, or "" when nothing does:
// outcome, refusal, summary, fit (to the bit: the merged extent is the
// single pass's, not near it), pixels.
std::string ResultDifference(const ToolpathResult& a, const ToolpathResult& b) {
  if (a.outcome != b.outcome) return "outcomes differ: " + a.message + " against " + b.message;
  if (a.line != b.line || a.message != b.message) return "refusals differ: " + a.message + " against " + b.message;
  if (a.outcome != ToolpathResult::Outcome::kDrawn) return "";
  const ToolpathSummary& s = a.picture.summary();
  const ToolpathSummary& t = b.picture.summary();
  if (s.Text() != t.Text()) return "summaries differ: " + s.Text() + " against " + t.Text();
  bool same = s.moves == t.moves && s.tools == t.tools && s.units == t.units && s.firstCut == t.firstCut &&
              s.firstCutLine == t.firstCutLine;
  for (int i = 0; i < 3; ++i) {
    same = same && s.min[i] == t.min[i] && s.max[i] == t.max[i] && s.firstCutAt[i] == t.firstCutAt[i];
  }
  if (!same) return "summary numbers differ";
  const ToolpathFit& f = a.picture.fit();
  const ToolpathFit& g = b.picture.fit();
  if (f.uMin != g.uMin || f.uMax != g.uMax || f.vMin != g.vMin || f.vMax != g.vMax || f.scale != g.scale ||
      f.left != g.left || f.top != g.top) {
    return "fits differ";
  }
  return Difference(a.picture, b.picture);
}

// How the first pass's second half guesses its start: the header's bytes
// and the lines before the middle it runs on over. The default (the whole
// of a small program's first half: the guess is the true state), none
// (the control's reset state at the line of the middle), and a few lines.
struct GuessSizes {
  std::uint64_t header, warmUp;
};
const GuessSizes kGuesses[] = {{std::uint64_t{1} << 20, std::uint64_t{64} << 10}, {0, 0}, {40, 24}, {200, 90}};

ToolpathOptions Halves(ToolpathView view, const GuessSizes& guess) {
  ToolpathOptions options = Options(view, 1);
  options.guessHeader = guess.header;
  options.guessWarmUp = guess.warmUp;
  return options;
}

// Every sample and G-code fixture program the model can draw, in every view,
// with every guess: the halves' picture and findings are the single pass's.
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
      for (const GuessSizes& guess : kGuesses) {
        SCOPED_TRACE("guess " + std::to_string(guess.header) + " " + std::to_string(guess.warmUp));
        EXPECT_EQ(ResultDifference(whole, DrawToolpath(program, Halves(view, guess))), "");
      }
      if (whole.outcome != ToolpathResult::Outcome::kDrawn) continue;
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
    ASSERT_EQ(a.outcome, ToolpathResult::Outcome::kDrawn) << a.message;
    // The lines before the middle the guess runs over starting at every
    // byte, between a CR and its LF too.
    for (std::uint64_t warmUp = 0; warmUp <= 24; ++warmUp) {
      SCOPED_TRACE(warmUp);
      halves.guessHeader = 30;
      halves.guessWarmUp = warmUp;
      EXPECT_EQ(ResultDifference(a, DrawToolpathText(program, halves)), "");
    }
  }
}

// A program of a header, `change` after it, `body` many times (the middle
// falls among them), then `tail`; the guess takes the header and the last
// few lines before the middle, so it misses the change.
struct GuessCase {
  const char* name;
  std::string header;  // after the common header's lines
  std::string change;
  std::string body;  // {} is the line's count, modulo 40
  std::string tail;
  bool drawn;
};

std::string Body(const std::string& pattern, int at) {
  std::string line;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0) {
      line += std::to_string(at % 40);
      ++i;
    } else {
      line += pattern[i];
    }
  }
  return line;
}

TEST(ToolpathHalves, FirstPassGuessWrongOrRightGivesTheSinglePass) {
  const std::string common = "%\nO1000\nG21 G90 G17 G54\nT1 M6\nG43 H1 Z50\nF300\n";
  const GuessCase cases[] = {
      // Wrong guesses: the state at the middle is not the header's.
      {"tool change", "", "T2 M6\n", "G1 X{} Y3 Z-1", "", true},
      {"incremental moves across the middle", "", "G0 X0 Y0 Z5\nG91\n", "G1 X1 Y0.5 Z-0.25", "G90\nG0 Z50\n", true},
      {"work offset", "", "G55\n", "G1 X{} Y{} Z-2", "", true},
      {"units", "", "G20\n", "G1 X{} Y2 Z-0.1", "", true},
      {"rotation cancelled", "G68 X0 Y0 R30\n", "G69\n", "G1 X{} Y1 Z-1", "", true},
      {"a canned cycle's return level", "", "G0 Z40\nG81 X0 Y0 Z-3 R2 F80\n", "X{} Y5", "G80\n", true},
      // Right guesses: what the second half finds is the program's.
      {"drawn", "", "", "G1 X{} Y{} Z-1", "", true},
      {"refused after the middle", "", "", "G1 X{} Y{} Z-1", "#1=2\nG1 X5\n", false},
      {"units changed after the middle", "", "", "G1 X{} Y{} Z-1", "G20\nG1 X1 Y1\n", false},
      {"rotated after the middle", "", "", "G1 X{} Y{} Z-1", "G68 X0 Y0 R30\nG1 X1 Y1\n", false},
  };
  for (const GuessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = common + c.header;
    std::string program = header + c.change;
    for (int i = 0; i < 120; ++i) program += Body(c.body, i) + "\n";
    program += c.tail + "M30\n";
    for (ToolpathView view : {ToolpathView::kTop, ToolpathView::kFront}) {
      ToolpathResult whole = DrawToolpathText(program, Options(view, 0));
      ASSERT_EQ(whole.outcome == ToolpathResult::Outcome::kDrawn, c.drawn) << whole.message;
      ToolpathOptions halves = Halves(view, {header.size(), 64});
      EXPECT_EQ(ResultDifference(whole, DrawToolpathText(program, halves)), "");
      test_support::TempDir dir;
      test_support::WriteBytes(dir / "guess.tap", program);
      EXPECT_EQ(ResultDifference(whole, DrawToolpath(dir / "guess.tap", halves)), "");
    }
  }
}

// Units changed just before the middle, the first half's moves in mm and
// the second's in inch: the guess is right (the change is among the lines
// it runs over), and the second half, alone, would draw in inch; one pass
// refuses at its first move, and so must the halves.
TEST(ToolpathHalves, UnitsChangedAtTheMiddleAreRefusedAtTheFirstMoveAfter) {
  std::string first = "%\nG21 G90 G17\nT1 M6\nG0 X0 Y0 Z5\n";
  for (int i = 0; i < 30; ++i) first += "G1 X" + std::to_string(i) + " Y2 Z-1\n";
  first += "G20\n";  // its line ends at the middle
  std::string second = "G1 X1 Y1\n";
  while (second.size() + 20 < first.size()) second += "G1 X2 Y1\n";
  second += "(" + std::string(first.size() - second.size() - 3, 'x') + ")\n";
  const std::string program = first + second;
  ASSERT_EQ(program.size(), 2 * first.size());
  const ToolpathResult whole = DrawToolpathText(program, Options(ToolpathView::kTop, 0));
  ASSERT_EQ(whole.outcome, ToolpathResult::Outcome::kRefused);
  EXPECT_EQ(whole.line, 36u);
  for (const GuessSizes& guess : kGuesses) {
    SCOPED_TRACE("guess " + std::to_string(guess.header) + " " + std::to_string(guess.warmUp));
    EXPECT_EQ(ResultDifference(whole, DrawToolpathText(program, Halves(ToolpathView::kTop, guess))), "");
  }
}

// The progress of halves rises from 0 to 1, the second half's lines
// counted while they run, and does not fall back when a wrong guess has
// them run again; a stop ends either pass within a few calls.
TEST(ToolpathHalves, ProgressRisesAndStopsWhateverTheGuess) {
  std::string program = "G21 G90\nG0 X0 Y0 Z0\nG91\n";
  for (int i = 0; i < 200000; ++i) program += i % 2 ? "G1 X-10\n" : "G1 X10\n";
  const GuessSizes guesses[] = {{std::uint64_t{1} << 20, std::uint64_t{64} << 10}, {8, 16}};  // right, wrong
  for (const GuessSizes& guess : guesses) {
    SCOPED_TRACE(guess.warmUp);
    const ToolpathOptions options = Halves(ToolpathView::kTop, guess);
    std::vector<double> seen;
    ToolpathResult r = DrawToolpathText(program, options, [&seen](double d) { seen.push_back(d); });
    EXPECT_EQ(ResultDifference(DrawToolpathText(program, Options(ToolpathView::kTop, 0)), r), "");
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
    for (int stopAt : {1, 2, 3}) {
      CancelToken stop;
      int calls = 0;
      ToolpathResult stopped = DrawToolpathText(
          program, options,
          [&](double) {
            if (++calls == stopAt) stop.Request();
          },
          stop);
      EXPECT_EQ(stopped.outcome, ToolpathResult::Outcome::kStopped);
      EXPECT_LT(calls, stopAt + 3);
    }
  }
}

}  // namespace
}  // namespace trelvane

// The short way for plain G0 and G1 blocks hands on exactly what the
// controller model hands on: the same steps, moves and states, to the last
// bit, whichever blocks take it and whichever go to the model.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolpath/plain_moves.h"

namespace trelvane {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SamePosition(const Position& a, const Position& b) {
  for (std::size_t i = 0; i < kAxes; ++i) {
    if (a[i].kind != b[i].kind || !SameBits(a[i].value, b[i].value)) return false;
  }
  return true;
}

struct Step {
  MachineEvent::Kind kind;
  std::uint64_t line;
  double value;
  std::string text;
  Move move;
  MachineState state;
};

class Recorder : public MachineSink {
 public:
  void OnEvent(const MachineEvent& event, const MachineState& state) override {
    steps.push_back({event.kind, event.line, event.value, std::string(event.text), event.move, state});
  }
  std::vector<Step> steps;
};

std::string Describe(const Step& s) {
  return std::to_string(s.line) + " " + std::to_string(static_cast<int>(s.kind)) + " " +
         MoveKindName(s.move.kind) + " " + PositionText(s.move.start) + " -> " + PositionText(s.move.end);
}

void ExpectSameSteps(const std::vector<std::string>& program, const ModelOptions& options, std::uint64_t& plain) {
  Recorder direct, shortWay;
  ControllerModel model(direct, options);
  PlainMoveRunner runner(shortWay, options);
  std::uint64_t number = 0;
  for (const std::string& line : program) {
    ++number;
    model.Run(line, number);
    runner.Run(line, number);
  }
  plain = runner.plainLines();
  ASSERT_EQ(direct.steps.size(), shortWay.steps.size());
  for (std::size_t i = 0; i < direct.steps.size(); ++i) {
    const Step& a = direct.steps[i];
    const Step& b = shortWay.steps[i];
    SCOPED_TRACE(Describe(a) + " | " + Describe(b));
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.line, b.line);
    EXPECT_TRUE(SameBits(a.value, b.value));
    EXPECT_EQ(a.text, b.text);
    if (a.kind == MachineEvent::Kind::kMove) {
      EXPECT_EQ(a.move.kind, b.move.kind);
      EXPECT_TRUE(SamePosition(a.move.start, b.move.start));
      EXPECT_TRUE(SamePosition(a.move.end, b.move.end));
      EXPECT_TRUE(SamePosition(a.move.via, b.move.via));
      EXPECT_EQ(a.move.plane, b.move.plane);
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(a.move.centre[c], b.move.centre[c]);
      EXPECT_EQ(a.move.radius, b.move.radius);
    }
    EXPECT_EQ(a.state.modes, b.state.modes);
    EXPECT_TRUE(SamePosition(a.state.position, b.state.position));
    EXPECT_EQ(a.state.tool, b.state.tool);
    EXPECT_TRUE(SameBits(a.state.feed.value, b.state.feed.value));
    EXPECT_EQ(a.state.feed.known, b.state.feed.known);
  }
  EXPECT_EQ(model.state().modes, runner.state().modes);
  EXPECT_TRUE(SamePosition(model.state().position, runner.state().position));
  EXPECT_EQ(model.state().feed, runner.state().feed);
}

// Blocks that take the short way, and blocks beside them that must not: an
// arc, incremental moves, a cycle, G80, comments, block numbers, lower case,
// numbers the block reader reads otherwise, a word twice, two motions, a
// return to reference.
const std::vector<std::string> kMixed = {
    "%", "O1000", "G21 G90 G17", "T1 M6", "G0 X0. Y0.", "G43 Z25. H1", "S9000 M3", "G0 Z3.", "G1 Z-0.5 F300",
    "G1 X0.000 Y0.000 Z-18.505 F1800", "X0.200 Y0.000 Z-18.440", "X.2Y-.5", "X+1.25", "X-0", "G00Z5", "G01 X1",
    "G0 Z5", "G2 X10 Y0 I5 J0", "X12 Y3", "G1 X1", "G91 X1 Y1", "X1", "G90", "X5 F200", "F100", "G1", "G0", "Z10",
    "G98 G81 X1 Y1 Z-2 R1", "X2", "G80", "X3", "G0 X4", "(comment)", "N10 X5", "x6 y7", "X1.2.3", "X5-3", "X-",
    "X1 X2", "G0 G1 X1", "G1.0 X9", "G0.1 X9", "X 5", "G28 Z0", "X1 Y1", "Z2", "G0 X0 Y0 Z0", "X123456.789012",
    "G20", "X1", "G68 X0 Y0 R30", "X2", "G69", "X3\t Y4", "M30",
};

TEST(PlainMoves, SameStepsAsTheModel) {
  ModelOptions reset;
  reset.resetModes = true;
  ModelOptions siemens = reset;
  siemens.siemens = true;
  ModelOptions toolNumber;
  toolNumber.lengthOffsetIsToolNumber = true;
  const struct {
    const char* name;
    ModelOptions options;
    std::uint64_t atLeastPlain;
  } cases[] = {
      {"reset modes", reset, 20},
      {"modes unknown until set", ModelOptions(), 15},
      {"Siemens", siemens, 20},
      {"length from the tool number", toolNumber, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t plain = 0;
    ExpectSameSteps(kMixed, c.options, plain);
    EXPECT_GE(plain, c.atLeastPlain);
  }
}

// Many blocks of random numbers as posts write them: signs, leading and
// trailing points, zeros, long fractions, words in any order, with and
// without blanks, now and then a mode change or an arc.
TEST(PlainMoves, SameStepsOnRandomBlocks) {
  std::mt19937 random(20261213);
  const auto number = [&random]() {
    std::string text;
    const int sign = static_cast<int>(random() % 3);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const int shape = static_cast<int>(random() % 5);
    const std::string whole = std::to_string(random() % 2000);
    std::string fraction = std::to_string(random() % 100000);
    fraction.insert(0, static_cast<std::size_t>(random() % 3), '0');
    switch (shape) {
      case 0: return text + whole;
      case 1: return text + whole + ".";
      case 2: return text + "." + fraction;
      case 3: return text + whole + "." + fraction;
      default: return text + "0" + whole + "." + fraction + "0";
    }
  };
  std::vector<std::string> program = {"G21 G90 G17", "T2 M6", "G0 X0 Y0 Z10"};
  const char* modes[] = {"G91", "G90", "G2 X1 Y1 R5", "G3 X0 Y0 I1 J0", "G0", "G1", "G17", "G18", "G81 X1 Y1 Z-1 R1",
                         "G80", "(cut)", "M8", "G1 X0 Y0 Z0"};
  for (int i = 0; i < 5000; ++i) {
    if (random() % 20 == 0) {
      program.push_back(modes[random() % (sizeof modes / sizeof *modes)]);
      continue;
    }
    std::string line;
    const char* gap = random() % 2 ? " " : "";
    if (random() % 4 == 0) line += random() % 2 ? "G1" : "G0", line += gap;
    for (char letter : {'X', 'Y', 'Z', 'F'}) {
      if (random() % 3 == 0) continue;
      line += letter + number() + gap;
    }
    program.push_back(line);
  }
  std::uint64_t plain = 0;
  ExpectSameSteps(program, ModelOptions(), plain);
  EXPECT_GT(plain, 2000u);
}

}  // namespace
}  // namespace trelvane

/*
 * Tests ControllerModel by feeding G-code text through RunProgram, which hands each line to the
 * model with its 1-based line number and records every MachineEvent, along with the MachineState
 * at that moment, in a Recorder sink. The tests check several things: the kind and end of the last
 * move, arc centres, the end state, the order of event kinds, and that blocks the model cannot run
 * come out as kUnmodelled with their text. Positions are compared as a kind plus a value, so an
 * unknown axis never equals a guessed number.
 */
#include "gcode/controller_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

struct Recorded {
  MachineEvent event;
  MachineState state;
  std::string text;
};

struct Recorder : MachineSink {
  std::vector<Recorded> events;
  void OnEvent(const MachineEvent& e, const MachineState& s) override {
    // The text is copied, and the stored event's own text is cleared, so only the copy is read
    // after OnEvent returns.
    events.push_back({e, s, std::string(e.text)});
    events.back().event.text = {};
  }
  // Keeps only move events, in order, each with the state recorded at that move.
  std::vector<Recorded> Moves() const {
    std::vector<Recorded> moves;
    for (const Recorded& r : events) {
      if (r.event.kind == MachineEvent::Kind::kMove) moves.push_back(r);
    }
    return moves;
  }
};

// Runs `program` (lines split at '\n') and returns what the model recorded.
Recorder RunProgram(const std::string& program, ModelOptions options = {}, MachineState* end = nullptr) {
  Recorder recorder;
  ControllerModel model(recorder, options);
  std::uint64_t number = 0;
  std::size_t from = 0;
  while (from <= program.size()) {
    const std::size_t to = std::min(program.find('\n', from), program.size());
    model.Run(std::string_view(program).substr(from, to - from), ++number);
    from = to + 1;
  }
  // The end state is taken after every line has run.
  if (end != nullptr) *end = model.state();
  return recorder;
}

AxisPosition Work(double v) { return {AxisPosition::Kind::kWork, v}; }

// One block after a few of setting up: the last move's kind and end, X Y Z.
struct MoveCase {
  const char* program;
  Move::Kind kind;
  AxisPosition x, y, z;
};

TEST(ControllerModelTest, MovesEndWhereTheBlocksSayAndNowhereInvented) {
  // A default AxisPosition is what these cases expect for an axis the program never made known.
  const AxisPosition unknown{};
  const AxisPosition home{AxisPosition::Kind::kReference, 1};
  // Worked cases: X1 Z3 then G91 X.5 Z-1 ends at X1.5 Z2 with Y kept at 2. In the cycle cases, G99
  // ends Z at R2 and G98 at the starting Z10. X25.4 in mm becomes 1 inch at G20, so G91 X1. ends
  // at 2.
  const std::vector<MoveCase> cases = {
      {"G90 G0 X1. Y2. Z3.", Move::Kind::kRapid, Work(1), Work(2), Work(3)},
      {"G90 G0 X1. Y2. Z3.\nG91 G1 X.5 Z-1. F100", Move::Kind::kFeed, Work(1.5), Work(2), Work(2)},
      // Incremental from a position never set stays unknown.
      {"G91 G1 X1. F100", Move::Kind::kFeed, unknown, unknown, unknown},
      // No distance mode set: the control's own, so not known.
      {"G0 X1.", Move::Kind::kRapid, unknown, unknown, unknown},
      {"G90 G0 X1. Y1. Z5.\nG91 G28 Z0.", Move::Kind::kReturn, Work(1), Work(1), home},
      {"G90 G0 X1. Y1. Z5.\nG53 G0 Z0.", Move::Kind::kMachineRapid, Work(1), Work(1),
       {AxisPosition::Kind::kMachine, 0}},
      {"G90 G17 G0 X0 Y0 Z1.\nG2 X10. Y0 I5. J0 F200", Move::Kind::kArcCw, Work(10), Work(0), Work(1)},
      {"G90 G0 X0 Y0 Z1.\nG1 X1 F10\nY2", Move::Kind::kFeed, Work(1), Work(2), Work(1)},
      // A cycle at G99 returns to R; the Z word is the hole's bottom, no target.
      {"G90 G0 X0 Y0 Z10.\nG99 G81 X5. Y5. Z-3. R2. F100", Move::Kind::kCycle, Work(5), Work(5), Work(2)},
      {"G90 G0 X0 Y0 Z10.\nG98 G81 X5. Y5. Z-3. R2. F100\nX6.", Move::Kind::kCycle, Work(6), Work(5), Work(10)},
      // Units change converts what is known.
      {"G21 G90 G0 X25.4\nG20\nG91 G0 X1.", Move::Kind::kRapid, Work(2), unknown, unknown},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.program);
    const std::vector<Recorded> moves = RunProgram(c.program).Moves();
    // Asserted first so that back() is never taken on an empty list.
    ASSERT_FALSE(moves.empty());
    const Move& m = moves.back().event.move;
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.end[kX], c.x) << PositionText(m.end);
    EXPECT_EQ(m.end[kY], c.y) << PositionText(m.end);
    EXPECT_EQ(m.end[kZ], c.z) << PositionText(m.end);
  }
}

// From (0,0) to (10,10), the R form has two possible centres. G2 with R10 gives (10,0) and G3
// gives (0,10), and a negative R swaps them.
TEST(ControllerModelTest, ArcCentresFromIjkAndFromR) {
  // Arcs from (0,0) to (10,10), by I J and by R (a negative R takes the long way).
  struct ArcCase {
    const char* program;
    double cx, cy;
  };
  const std::vector<ArcCase> cases = {
      {"G90 G17 G0 X0 Y0 Z0\nG3 X10. Y10. I10. J0 F1", 10, 0},
      {"G90 G17 G0 X0 Y0 Z0\nG2 X10. Y10. R10. F1", 10, 0},
      {"G90 G17 G0 X0 Y0 Z0\nG3 X10. Y10. R10. F1", 0, 10},
      {"G90 G17 G0 X0 Y0 Z0\nG2 X10. Y10. R-10. F1", 0, 10},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.program);
    const Move m = RunProgram(c.program).Moves().back().event.move;
    // The known flags are checked before the values are read.
    ASSERT_TRUE(m.centre[kX].known && m.centre[kY].known);
    EXPECT_NEAR(m.centre[kX].value, c.cx, 1e-9);
    EXPECT_NEAR(m.centre[kY].value, c.cy, 1e-9);
    EXPECT_NEAR(m.radius.value, 10, 1e-9);
    EXPECT_EQ(m.plane, 170);
  }
  // No plane set: the centre is not guessed.
  EXPECT_FALSE(RunProgram("G90 G0 X0 Y0\nG3 X10. Y10. I10. F1").Moves().back().event.move.centre[kX].known);
}

TEST(ControllerModelTest, StateCarriesToolSpindleOffsetAndModes) {
  MachineState s;
  const Recorder r = RunProgram(
      "%\nO1234\nG21 G17 G40 G49 G80 G90\nT3 M6\nT4\nG97 S1200. M4 M8\nG54 G0 X0 Y0\nG43 Z50. H3\nG68 X0 Y0 R30.\n"
      "G51 X0 Y0 P2\nG16\nG41 D3 G1 X10. F300",
      {}, &s);
  EXPECT_EQ(s.tool, Known::Of(3));
  EXPECT_EQ(s.selected, Known::Of(4));
  EXPECT_EQ(s.speed, Known::Of(1200));
  EXPECT_EQ(s.spindle, 4);
  EXPECT_EQ(s.coolant, 2);
  EXPECT_EQ(s.modes.length.state, ToolLengthOffset::State::kActive);
  EXPECT_EQ(s.modes.length.hRegister, 3);
  EXPECT_TRUE(s.modes.rotation);
  EXPECT_EQ(s.modes.rotationAngle, Known::Of(30));
  EXPECT_TRUE(s.modes.scaling);
  EXPECT_EQ(s.modes.scaleFactor, Known::Of(2));
  EXPECT_TRUE(s.modes.polar);
  EXPECT_EQ(s.modes.cutterComp, 410);
  EXPECT_EQ(s.modes.cutterRegister, Known::Of(3));
  EXPECT_EQ(s.modes.workOffset, 540);
  EXPECT_EQ(s.modes.units, 210);
  // The G43 block's move ran under its own offset; the label was seen.
  const std::vector<Recorded> moves = r.Moves();
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves[1].state.modes.length.hRegister, 3);
  EXPECT_EQ(moves[1].event.line, 8u);
  EXPECT_EQ(r.events[0].event.kind, MachineEvent::Kind::kLabel);
  EXPECT_EQ(r.events[0].event.value, 1234);
  // G68 G51 G16 carry parameters, not targets: three moves in all.
  EXPECT_EQ(moves.size(), 3u);
}

TEST(ControllerModelTest, EventsForToolChangesStopsEndsLabelsAndCalls) {
  const Recorder r = RunProgram("T1 M6\nM98 P2001\nM0\nG4 P500\nM30\nO2001\nM99");
  std::vector<MachineEvent::Kind> kinds;
  for (const Recorded& e : r.events) {
    // Spindle events are left out so that only the order of the other kinds is compared.
    if (e.event.kind != MachineEvent::Kind::kSpindle) kinds.push_back(e.event.kind);
  }
  using K = MachineEvent::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::kToolChange, K::kCall, K::kStop, K::kDwell, K::kProgramEnd, K::kLabel,
                                   K::kReturnFromCall}));
  // Index 1 of the unfiltered events is the call, so T1 M6 emits exactly one event.
  EXPECT_EQ(r.events[1].event.value, 2001);
}

TEST(ControllerModelTest, BlocksItCannotRunAreHandedOnWithTheirText) {
  // Covers a variable assignment, G10, a branch, an expression, an E word and two motion codes in
  // one block. Each must give one kUnmodelled event after the single move of the first line.
  for (const char* block : {"#100=5.", "G10 L2 P1 X0", "IF [#1 GT 2] GOTO 10", "G0 X[#1+2]", "G0 E5.",
                            "G0 G1 X1."}) {
    SCOPED_TRACE(block);
    MachineState s;
    const Recorder r = RunProgram(std::string("G90 G0 X1. Y1.\n") + block, {}, &s);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].event.kind, MachineEvent::Kind::kUnmodelled);
    EXPECT_EQ(r.events[1].text, block);
    EXPECT_EQ(s.position[kX], Work(1));  // nothing changed
  }
}

// Under options {true, false}, G71 sets units, and D1 activates a length offset marked
// siemensEdge. The %, ;, and $PATH lines produce no unmodelled event. SUPA G0 Z0 is a machine
// rapid under D0, so it has no offset.
TEST(ControllerModelTest, SiemensUnitsMachineCoordinatesAndEdges) {
  MachineState s;
  const Recorder r = RunProgram(
      "%_N_MAIN_MPF\n;$PATH=/_N_MPF_DIR\n$PATH=/_N_MPF_DIR\nG17 G40 G90 G94 G71\nSUPA G0 Z0 D0\nT1 D1 M6\nG54\n"
      "G0 D1 M10 Z25.\nM03 S8000",
      {true, false}, &s);
  EXPECT_EQ(s.modes.units, 210);
  EXPECT_EQ(s.modes.length.state, ToolLengthOffset::State::kActive);
  EXPECT_TRUE(s.modes.length.siemensEdge);
  const std::vector<Recorded> moves = r.Moves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].event.move.kind, Move::Kind::kMachineRapid);
  EXPECT_EQ(moves[0].state.modes.length.state, ToolLengthOffset::State::kNone);  // D0
  EXPECT_EQ(moves[1].event.move.end[kZ], Work(25));
  for (const Recorded& e : r.events) EXPECT_NE(e.event.kind, MachineEvent::Kind::kUnmodelled) << e.text;
  // Elsewhere G71 is a cycle the model does not run.
  EXPECT_EQ(RunProgram("G71").events.at(0).event.kind, MachineEvent::Kind::kUnmodelled);
}

// Under options {false, true}, T5 M6 with no G43 activates register 5, while a G43 H2 seen earlier
// keeps H2 through the later tool change. With both options false, the offset stays unknown. The
// same s is overwritten by each run.
TEST(ControllerModelTest, LengthOffsetFromToolNumberOnlyWhereTheProgramHasNoG43) {
  MachineState s;
  RunProgram("T5 M6\nG0 Z5.", {false, true}, &s);
  EXPECT_EQ(s.modes.length.state, ToolLengthOffset::State::kActive);
  EXPECT_EQ(s.modes.length.hRegister, 5);
  RunProgram("G43 H2 Z5.\nT5 M6", {false, true}, &s);
  EXPECT_EQ(s.modes.length.hRegister, 2);
  RunProgram("T5 M6", {false, false}, &s);
  EXPECT_EQ(s.modes.length.state, ToolLengthOffset::State::kUnknown);
}

}  // namespace
}  // namespace trelvane

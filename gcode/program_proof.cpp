/*
 * Proves that a converted output program does what its input does, by running each through its own
 * ControllerModel and comparing what the two machines do. Each side is a MachineSink. Its events
 * wait for a tool call, then gather the spindle, length-offset and unmodelled states met before
 * the first cut, then queue up as steps. Pump compares the fronts of the two queues; once a pair
 * differs, each side may only run a permitted tail to its program end. Seam and SharedLine realign
 * both sides where the files run the same lines, and Finish settles what is left. ProveFiles
 * drives this from two files. Input, Output and Pump do nothing once a difference is kept.
 */
#include "gcode/program_proof.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "files/line_reader.h"

namespace trelvane {
namespace {

// Each side keeps at most this many distinct states before its first cut and
// this many labels and calls: a start that passes through more is refused,
// as one the proof cannot hold.
constexpr std::size_t kMaxStates = 4096;
// Labels and calls past this count are not recorded; only the spindle states mark a side as
// overflowing.
constexpr std::size_t kMaxLabels = 100000;

// A value that is not known prints as "?".
std::string KnownText(const Known& k) { return k.known ? NumberText(k.value) : "?"; }

// True when the output's position is one the input's allows: on every axis
// the input has put somewhere, the output stands there too. An axis the input
// has not set is wherever the machine left it, so the output may stand
// anywhere on it (the header's own positioning move, say).
bool Covers(const Position& input, const Position& output) {
  for (std::size_t axis = 0; axis < kAxes; ++axis) {
    // The check is one-way. Example: the input has X known at 10 and Y unknown; an output at X 10,
    // Y 5 passes, and an output at X 12 fails.
    if (input[axis].kind != AxisPosition::Kind::kUnknown && input[axis] != output[axis]) return false;
  }
  return true;
}
// The same for an arc's centre, which is not known where its start is not.
bool Covers(const std::array<Known, 3>& input, const std::array<Known, 3>& output) {
  // The same one-way rule: an input coordinate that is not known lets the output's be anything.
  for (std::size_t axis = 0; axis < input.size(); ++axis) {
    if (input[axis].known && input[axis] != output[axis]) return false;
  }
  return true;
}

// Only spaces and tabs are stripped, so two blocks that differ only in their padding compare
// equal.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string ToolText(const Known& tool) { return tool.known ? "T" + NumberText(tool.value) : "no tool known"; }
// G44 marks a negative offset. The register is named D when siemensEdge is set and H otherwise,
// and " (H = T)" marks a register taken from the tool number.
std::string LengthText(const ToolLengthOffset& l) {
  switch (l.state) {
    case ToolLengthOffset::State::kUnknown: return "length offset not known";
    case ToolLengthOffset::State::kNone: return "no length offset";
    case ToolLengthOffset::State::kActive:
      return std::string(l.negative ? "G44 " : "") + (l.siemensEdge ? "D" : "H") + NumberText(l.hRegister) +
             (l.fromToolNumber ? " (H = T)" : "");
  }
  // Reached only for a state value the switch does not list.
  return "";
}
// The spindle field holds 5 for stopped and 0 for not known. It holds 3 for M3, and any other
// value is named M4. The speed is shown only for a running spindle.
std::string SpindleText(const MachineState& s) {
  if (s.spindle == 5) return "spindle stopped";
  if (s.spindle == 0) return "spindle not known";
  return "S" + KnownText(s.speed) + (s.spindle == 3 ? " M3" : " M4");
}
// Codes are held as ten times the G number, so one is divided by ten to name it; kNoCode names a
// mode never set.
std::string CodeText(int code) {
  if (code == kNoCode) return "not set";
  return "G" + NumberText(code / 10.0);
}
// Bit 1 is M7 and bit 2 is M8: 3 prints "M7 M8" and 2 prints "M8".
std::string CoolantText(int coolant) {
  if (coolant == MachineState::kCoolantUnknown) return "coolant not known";
  if (coolant == 0) return "coolant off";
  return std::string((coolant & 1) != 0 ? "M7" : "") + ((coolant & 3) == 3 ? " " : "") + ((coolant & 2) != 0 ? "M8" : "");
}

// An input that sets no units runs in the machine's own, which the output's
// header, written for that machine, states: the output's units stand for them.
bool SameUnits(const Modes& input, const Modes& output) {
  // Units the output sets where the input sets none never count as a difference, but the reverse
  // does.
  return input.units == output.units || input.units == kNoCode;
}

// The first of the modes in which `a` (the input's) and `b` (the output's)
// differ, named as `a` has it (as `b` with `forB`), or empty.
std::string ModeDifference(const Modes& a, const Modes& b, bool forB) {
  // The checks run in a fixed order for both calls, so only the first differing mode is reported,
  // and both texts name the same mode; m is the side being named.
  const Modes& m = forB ? b : a;
  if (a.motion != b.motion) return "motion " + CodeText(m.motion);
  if (a.plane != b.plane) return "plane " + CodeText(m.plane);
  if (a.distance != b.distance) return "distance mode " + CodeText(m.distance);
  if (a.feedMode != b.feedMode) return "feed mode " + CodeText(m.feedMode);
  if (!SameUnits(a, b)) return "units " + CodeText(m.units);
  if (a.workOffset != b.workOffset || a.workOffsetP != b.workOffsetP) return "work offset " + CodeText(m.workOffset);
  // A difference in the cutter register alone also counts; the D word is named when the register
  // is known.
  if (a.cutterComp != b.cutterComp || !(a == b || a.cutterRegister == b.cutterRegister)) {
    return "cutter compensation " + CodeText(m.cutterComp) + (m.cutterRegister.known ? " D" + NumberText(m.cutterRegister.value) : "");
  }
  if (a.length != b.length) return LengthText(m.length);
  if (a.retract != b.retract || a.cycleR != b.cycleR || a.cycleZ != b.cycleZ) {
    return "cycle " + CodeText(m.retract) + " R" + KnownText(m.cycleR) + " Z" + KnownText(m.cycleZ);
  }
  // Rotation, scaling, mirror and polar are read only while something still differs. A difference
  // in a field none of these checks reads yields an empty result.
  if (a.rotation != b.rotation || !(a == b)) {
    if (a.rotation != b.rotation || a.rotationAngle != b.rotationAngle || a.rotationX != b.rotationX || a.rotationY != b.rotationY) {
      return m.rotation ? "rotation G68 R" + KnownText(m.rotationAngle) : "no rotation";
    }
    if (a.scaling != b.scaling || a.scaleFactor != b.scaleFactor || a.scaleX != b.scaleX || a.scaleY != b.scaleY) {
      return m.scaling ? "scaling G51 by " + KnownText(m.scaleFactor) : "no scaling";
    }
    if (a.mirror != b.mirror || a.mirrorX != b.mirrorX || a.mirrorY != b.mirrorY) return m.mirror ? "mirror G51.1" : "no mirror";
    if (a.polar != b.polar) return m.polar ? "polar coordinates G16" : "no polar coordinates";
  }
  return "";
}

// One step of a side's trace, held until the other side's step arrives.
struct Step {
  MachineEvent::Kind kind = MachineEvent::Kind::kMove;
  // The line of this side's program that the event came from.
  std::uint64_t line = 0;
  // The event's number: the M code of a stop or an end, or the O number of a label or call.
  double value = 0;
  Move move;
  // The machine state with the event; for a move, its position is the move's start (see Push).
  MachineState state;
  // The block text of an unmodelled event, compared trimmed.
  std::string text;
};

// Names a step as the reports show it; any kind not listed reads as "changes state".
std::string Describe(const Step& s) {
  switch (s.kind) {
    case MachineEvent::Kind::kMove:
      return std::string(MoveKindName(s.move.kind)) + " from " + PositionText(s.move.start) + " to " +
             PositionText(s.move.end);
    case MachineEvent::Kind::kToolChange: return "changes to " + ToolText(s.state.tool);
    case MachineEvent::Kind::kDwell: return "dwells";
    case MachineEvent::Kind::kStop: return s.value == 0 ? "stops (M0)" : "stops if asked (M1)";
    case MachineEvent::Kind::kProgramEnd: return "ends the program (M" + NumberText(s.value) + ")";
    case MachineEvent::Kind::kLabel: return "holds label O" + NumberText(s.value);
    case MachineEvent::Kind::kCall: return "calls O" + NumberText(s.value);
    case MachineEvent::Kind::kReturnFromCall: return "returns from a subprogram (M99)";
    case MachineEvent::Kind::kUnmodelled: return "runs \"" + s.text + "\"";
    default: return "changes state";
  }
}

// How the two steps differ, said for each side; empty when they are the same.
std::pair<std::string, std::string> StepDifference(const Step& a, const Step& b) {
  // Kind, number and trimmed text must match first, and for a tool change the tool too. Other
  // non-move steps then count as equal whatever state they carry.
  if (a.kind != b.kind || a.value != b.value || Trimmed(a.text) != Trimmed(b.text)) return {Describe(a), Describe(b)};
  if (a.kind == MachineEvent::Kind::kToolChange && a.state.tool != b.state.tool) return {Describe(a), Describe(b)};
  if (a.kind != MachineEvent::Kind::kMove) return {};
  const Move& x = a.move;
  const Move& y = b.move;
  // Positions are compared with Covers, so an axis the input leaves unknown may differ; the plane
  // matters only for an arc.
  if (x.kind != y.kind || !Covers(x.start, y.start) || !Covers(x.end, y.end) || !Covers(x.via, y.via) ||
      !Covers(x.centre, y.centre) ||
      x.radius != y.radius || (x.kind == Move::Kind::kArcCw || x.kind == Move::Kind::kArcCcw ? x.plane != y.plane : false)) {
    std::string sa = Describe(a), sb = Describe(b);
    // Describe does not name the centre, so it is added only when the centres differ.
    if (x.centre != y.centre) {  // only an arc has a centre to name
      const auto about = [](const Move& m) {
        const bool arc = m.kind == Move::Kind::kArcCw || m.kind == Move::Kind::kArcCcw;
        return arc ? " about " + KnownText(m.centre[0]) + " " + KnownText(m.centre[1]) + " " + KnownText(m.centre[2])
                   : std::string();
      };
      sa += about(x);
      sb += about(y);
    }
    return {sa, sb};
  }
  // Moves that go alike are then compared by the state they run under, in this order: tool, modes,
  // spindle, and feed only for a move that cuts.
  const MachineState& p = a.state;
  const MachineState& q = b.state;
  if (p.tool != q.tool) return {Describe(a) + " with " + ToolText(p.tool), Describe(b) + " with " + ToolText(q.tool)};
  if (const std::string mode = ModeDifference(p.modes, q.modes, false); !mode.empty()) {
    return {Describe(a) + " under " + mode, Describe(b) + " under " + ModeDifference(p.modes, q.modes, true)};
  }
  // A stopped spindle (5) compares equal whatever its speed.
  if (p.spindle != q.spindle || (p.spindle != 5 && p.speed != q.speed)) {
    return {Describe(a) + " with " + SpindleText(p), Describe(b) + " with " + SpindleText(q)};
  }
  if (x.Cuts() && p.feed != q.feed) {
    return {Describe(a) + " at F" + KnownText(p.feed), Describe(b) + " at F" + KnownText(q.feed)};
  }
  return {};
}

// A state of tool and spindle; a spindle at rest is one state whatever its speed.
struct SpindleState {
  Known tool;
  Known speed;
  int spindle = 0;
  // Where the state was first met, for the report; Same leaves it out, so one state met on two
  // lines is kept once.
  std::uint64_t line = 0;
  bool Same(const SpindleState& o) const {
    return tool == o.tool && spindle == o.spindle && (spindle == 5 || speed == o.speed);
  }
};
// A tool and the length offset a Z move not in machine coordinates ran under before the first cut,
// with the line where the pair was first seen.
struct LengthState {
  Known tool;
  ToolLengthOffset length;
  std::uint64_t line = 0;
};

}  // namespace

struct ProgramProof::Impl {
  // One program's run: the ControllerModel sends its events back through this sink to OnEvent, and
  // the fields record what the run did.
  struct Side : MachineSink {
    Side(Impl& p, bool in, ModelOptions options) : proof(p), input(in), model(*this, options) {}

    // Phases only move forward, from kBeforeTool to kBeforeCut to kCutting; Seam sets both sides
    // to kCutting directly.
    enum class Phase { kBeforeTool, kBeforeCut, kCutting };
    Impl& proof;
    bool input;
    ControllerModel model;
    Phase phase = Phase::kBeforeTool;
    // Steps made since the first cut that are not yet matched with the other side's; Pump pops
    // them in matched pairs.
    std::deque<Step> queue;
    // The distinct tool and spindle states met between the first tool call and the first cut.
    std::vector<SpindleState> states;
    std::vector<LengthState> zStates;
    std::vector<std::pair<std::string, std::uint64_t>> unmodelled;  // before the first cut
    // Set when a new state would pass kMaxStates; CheckBeforeCut then reports this side at
    // overflowLine. zStates and unmodelled are capped without it.
    bool overflow = false;
    std::uint64_t overflowLine = 0;
    // A copy of the first cut's step, used by CheckFirstCut and for report lines after the queue
    // has moved on. Its line stays 0 while the side has not cut.
    Step firstCut;
    // The O numbers this side holds, gathered in every phase, so Finish can tell which called
    // labels the output no longer holds.
    std::set<double> labels;
    std::vector<std::pair<double, std::uint64_t>> calls;
    // The last line fed, named when a side has ended with no step to name.
    std::uint64_t lastLine = 0;
    bool tailEnded = false;  // in the tail, this side has reached its program end

    // Adds a state only when no recorded one is Same as it. A new state past kMaxStates sets
    // overflow instead of being kept.
    void Note(const MachineState& s, std::uint64_t line) {
      SpindleState state{s.tool, s.speed, s.spindle, line};
      for (const SpindleState& known : states) {
        if (known.Same(state)) return;
      }
      if (states.size() >= kMaxStates) {
        overflow = true;
        overflowLine = line;
        return;
      }
      states.push_back(state);
    }

    void OnEvent(const MachineEvent& e, const MachineState& s) override {
      using K = MachineEvent::Kind;
      // Labels and calls are gathered before the phase checks, so those met before the first tool
      // call count too.
      if (e.kind == K::kLabel && labels.size() < kMaxLabels) labels.insert(e.value);
      if (e.kind == K::kCall && calls.size() < kMaxLabels) calls.push_back({e.value, e.line});
      // Events before the first tool call are dropped. The event that sets toolCalled falls
      // through and is handled as kBeforeCut.
      if (phase == Phase::kBeforeTool) {
        if (!s.toolCalled) return;
        phase = Phase::kBeforeCut;
      }
      if (phase == Phase::kBeforeCut) {
        // A cutting move starts the compared run only when its Z start is in work coordinates.
        const bool cut = e.kind == K::kMove && e.move.Cuts() && e.move.start[kZ].kind == AxisPosition::Kind::kWork;
        if (!cut) {
          Note(s, e.line);
          // A Z move not in machine coordinates records the tool and length offset it ran under,
          // once for each pair.
          if (e.kind == K::kMove && !e.move.ByMachine() && e.move.MovesZ()) {
            bool seen = false;
            for (const LengthState& z : zStates) seen = seen || (z.tool == s.tool && z.length == s.modes.length);
            if (!seen && zStates.size() < kMaxStates) zStates.push_back({s.tool, s.modes.length, e.line});
          }
          if (e.kind == K::kUnmodelled && unmodelled.size() < kMaxStates) unmodelled.push_back({std::string(Trimmed(e.text)), e.line});
          return;
        }
        // The first cut becomes the first queued step, and firstCut keeps a copy. Pump then runs
        // the first-cut checks if the other side has cut too.
        phase = Phase::kCutting;
        Push(e, s);
        firstCut = queue.back();
        proof.Pump();
        return;
      }
      // While cutting, spindle, coolant and length-offset events are not steps; their effect is
      // compared through the state each later move carries.
      if (e.kind == K::kSpindle || e.kind == K::kCoolant || e.kind == K::kLengthOffset) return;
      Push(e, s);
      proof.Pump();
    }

    void Push(const MachineEvent& e, const MachineState& s) {
      Step step;
      step.kind = e.kind;
      step.line = e.line;
      step.value = e.value;
      if (e.kind == MachineEvent::Kind::kMove) step.move = e.move;
      step.state = s;
      if (e.kind == MachineEvent::Kind::kMove) {
        // The move ran under the state before its end: its position is its start.
        step.state.position = e.move.start;
      }
      step.text = std::string(e.text);
      queue.push_back(std::move(step));
    }
  };

  // The output's model never takes its length offset from the tool number; the input's follows the
  // options.
  explicit Impl(const ProofOptions& o)
      : options(o),
        in(*this, true, {o.inputSiemens, o.lengthOffsetIsToolNumber, true}),
        out(*this, false, {o.outputSiemens, false, true}) {}

  ProofOptions options;
  Side in;
  Side out;
  // The first difference; once it is set, Differ ignores every later one.
  std::optional<ProofDifference> difference;
  // The first coolant difference: a note that does not fail the proof.
  std::optional<ProofNote> coolant;
  // The number of move pairs matched.
  std::uint64_t moves = 0;
  // Set once CheckBeforeCut has run: at both first cuts, in Finish, or at a Seam.
  bool firstCutChecked = false;
  bool tail = false;          // the two have parted: each must end as the rules allow
  // The pair of steps where the sides first parted, reported if a later tail step is not allowed.
  ProofDifference parting;    // where
  // The tools selected (a T word without M6) where both sides met at a
  // seam, when they differ: that matters only where a later M6 without a T
  // word takes the selected tool, as a full run of both would find it.
  std::optional<ProofDifference> selectedDiffers;

  // A block past the seam, while the selected tools differ.
  void TakesSelected(const GcodeBlock& block) {
    // A T word clears the stored difference whether or not M6 comes with it, since both sides then
    // hold the block's tool.
    if (block.Find('T') != nullptr) {
      selectedDiffers.reset();  // both select the same tool from here on
    } else if (block.Has('M', 6)) {
      // An M6 with no T word takes the differing selected tools, so the stored difference becomes
      // the proof's.
      const ProofDifference d = *selectedDiffers;
      Differ(d.inputLine, d.input, d.outputLine, d.output);
    }
  }
  // The form used by Input and Output, which hand lines to the models unread.
  void TakesSelected(std::string_view line) {
    GcodeBlock block;
    ReadGcodeBlock(line, block);
    TakesSelected(block);
  }

  // Keeps only the first difference and empties both queues, so Pump has nothing left to compare.
  void Differ(std::uint64_t inputLine, std::string inputText, std::uint64_t outputLine, std::string outputText) {
    if (difference) return;
    difference = ProofDifference{inputLine, outputLine, std::move(inputText), std::move(outputText)};
    in.queue.clear();
    out.queue.clear();
  }

  // Only coolant the input sets counts: a program that says nothing of it
  // leaves it to the machine and to the header.
  void NoteCoolant(const Step& a, const Step& b) {
    // Only the first differing pair of matched moves is noted.
    if (coolant || a.state.coolant == b.state.coolant || a.state.coolant == MachineState::kCoolantUnknown) return;
    coolant = ProofNote{a.line, b.line,
                        "the input runs with " + CoolantText(a.state.coolant) + ", the output with " +
                            CoolantText(b.state.coolant)};
  }

  // The checks of everything before the first cut, once both have reached
  // it (or their ends, or a seam).
  void CheckBeforeCut() {
    if (in.overflow || out.overflow) {
      const Side& s = in.overflow ? in : out;
      Differ(in.overflow ? s.overflowLine : 0, in.overflow ? "passes through more states than the proof holds before its first cut" : "",
             out.overflow ? s.overflowLine : 0, out.overflow ? "passes through more states than the proof holds before its first cut" : "");
      return;
    }
    // Every tool and spindle state the output reaches before its first cut must be one the input
    // also reaches. The reverse is not required, so the output may pass through fewer.
    for (const SpindleState& o : out.states) {
      bool found = false;
      const SpindleState* sameTool = nullptr;
      for (const SpindleState& i : in.states) {
        found = found || i.Same(o);
        // The input's own state for the tool, a running one first.
        if (i.tool == o.tool && (sameTool == nullptr || (sameTool->spindle == 5 && i.spindle != 5))) sameTool = &i;
      }
      if (found) continue;
      MachineState as;
      as.speed = o.speed;
      as.spindle = o.spindle;
      // Example: the output holds T3 at S1000 M3, and the input only T3 stopped, then T3 at S800
      // M3. sameTool ends on the S800 state, since a running state is preferred, and the report
      // names its line.
      std::string said = ToolText(o.tool) + " with " + SpindleText(as);
      std::string inputSays;
      std::uint64_t inputLine = 0;
      if (sameTool != nullptr) {
        MachineState is;
        is.speed = sameTool->speed;
        is.spindle = sameTool->spindle;
        inputSays = "never runs " + said + " (" + ToolText(o.tool) + " runs with " + SpindleText(is) + ")";
        inputLine = sameTool->line;
      } else {
        inputSays = "never runs " + said;
        inputLine = in.firstCut.line;
      }
      Differ(inputLine, inputSays, o.line, "runs " + said);
      return;
    }
    // The same rule for each tool and length offset under which the output moves Z before its
    // first cut. The input's first cut, which moves Z under its own offset, may also supply the
    // match.
    for (const LengthState& o : out.zStates) {
      bool found = false;
      const LengthState* sameTool = nullptr;
      for (const LengthState& i : in.zStates) {
        found = found || (i.tool == o.tool && i.length == o.length);
        if (sameTool == nullptr && i.tool == o.tool) sameTool = &i;
      }
      // The input's first cut moves Z under its own offset, too.
      if (!found && in.phase == Side::Phase::kCutting && in.firstCut.state.tool == o.tool &&
          in.firstCut.state.modes.length == o.length) {
        found = true;
      }
      if (found) continue;
      // The report names the input's first record for that tool, or else its first cut's offset,
      // or says it makes no such Z move.
      const bool inputCuts = in.phase == Side::Phase::kCutting;
      Differ(sameTool != nullptr ? sameTool->line : in.firstCut.line,
             sameTool != nullptr ? "moves Z with " + ToolText(o.tool) + " only under " + LengthText(sameTool->length)
             : inputCuts ? "moves Z with " + ToolText(o.tool) + " only under " + LengthText(in.firstCut.state.modes.length)
                         : "makes no Z move with " + ToolText(o.tool) + " in work coordinates",
             o.line, "moves Z with " + ToolText(o.tool) + " under " + LengthText(o.length));
      return;
    }
    // Unmodelled blocks must match in order. i runs to n inclusive so that the first extra block
    // on the longer side is reported. Example: with 2 on the input and 3 on the output, n is 2 and
    // i = 2 reports the output's third block.
    const std::size_t n = std::min(in.unmodelled.size(), out.unmodelled.size());
    for (std::size_t i = 0; i <= n; ++i) {
      const bool inHas = i < in.unmodelled.size();
      const bool outHas = i < out.unmodelled.size();
      if (!inHas && !outHas) break;
      if (inHas && outHas && in.unmodelled[i].first == out.unmodelled[i].first) continue;
      Differ(inHas ? in.unmodelled[i].second : in.firstCut.line,
             inHas ? "runs \"" + in.unmodelled[i].first + "\", which the model does not run" : "runs no such block",
             outHas ? out.unmodelled[i].second : out.firstCut.line,
             outHas ? "runs \"" + out.unmodelled[i].first + "\", which the model does not run" : "runs no such block");
      return;
    }
  }

  // Compares the states the two first cuts run under: tool, length offset, spindle, units, work
  // offset, then start position. Only the first that differs is reported.
  void CheckFirstCut() {
    const Step& a = in.firstCut;
    const Step& b = out.firstCut;
    const MachineState& p = a.state;
    const MachineState& q = b.state;
    const auto differ = [&](const std::string& x, const std::string& y) {
      Differ(a.line, "makes its first cut with " + x, b.line, "makes its first cut with " + y);
    };
    if (p.tool != q.tool) return differ(ToolText(p.tool), ToolText(q.tool));
    if (p.modes.length != q.modes.length) return differ(LengthText(p.modes.length), LengthText(q.modes.length));
    if (p.spindle != q.spindle || (p.spindle != 5 && p.speed != q.speed)) return differ(SpindleText(p), SpindleText(q));
    if (!SameUnits(p.modes, q.modes)) return differ("units " + CodeText(p.modes.units), "units " + CodeText(q.modes.units));
    if (p.modes.workOffset != q.modes.workOffset || p.modes.workOffsetP != q.modes.workOffsetP) {
      return differ("work offset " + CodeText(p.modes.workOffset), "work offset " + CodeText(q.modes.workOffset));
    }
    // Compared with Covers, so a start axis the input does not know may differ.
    if (!Covers(a.move.start, b.move.start)) {
      return differ("the tool at " + PositionText(a.move.start), "the tool at " + PositionText(b.move.start));
    }
  }

  // A step a side may take past the point where the two part: the input
  // only moves to reference or machine positions and ends; the output cuts nothing.
  static bool TailAllows(const Step& s, bool input) {
    using K = MachineEvent::Kind;
    switch (s.kind) {
      // The input's tail may only make machine-coordinate moves; the output's tail may make any
      // move that does not cut.
      case K::kMove: return input ? s.move.ByMachine() : !s.move.Cuts();
      case K::kStop: case K::kDwell: case K::kProgramEnd: return true;
      default: return false;
    }
  }

  void Pump() {
    if (difference) return;
    if (!firstCutChecked) {
      // Nothing is compared until both sides have cut. The before-cut and first-cut checks run
      // once here, then the queues.
      if (in.phase != Side::Phase::kCutting || out.phase != Side::Phase::kCutting) return;
      firstCutChecked = true;
      CheckBeforeCut();
      if (!difference) CheckFirstCut();
      if (difference) return;
    }
    while (!difference) {
      if (tail) {
        bool progressed = false;
        for (Side* side : {&in, &out}) {
          // Each side drains allowed steps up to its own program end. A step after that end stays
          // queued for the step-by-step comparison that resumes.
          while (!side->tailEnded && !side->queue.empty()) {
            const Step& s = side->queue.front();
            if (!TailAllows(s, side->input)) {
              // An input step outside the rules, or the output's parting step itself, is reported
              // as the parting. Any later output step that is not allowed is named instead.
              if (side->input || s.line == parting.outputLine) {
                Differ(parting.inputLine, parting.input, parting.outputLine, parting.output);
              } else {
                // The output's own end does what the input's never does.
                Differ(parting.inputLine, parting.input, s.line, Describe(s) + " after the input's last step");
              }
              return;
            }
            if (s.kind == MachineEvent::Kind::kProgramEnd) side->tailEnded = true;
            side->queue.pop_front();
            progressed = true;
          }
        }
        // Once both sides have ended, tail is left and queue fronts are compared again, so a later
        // differing pair opens a new tail.
        if (in.tailEnded && out.tailEnded) {
          // Both ended: what follows (subprograms) is compared step by step again.
          tail = false;
          in.tailEnded = out.tailEnded = false;
          continue;
        }
        // If neither side could drain a step, Pump waits for more lines.
        if (!progressed) return;
        continue;
      }
      // A pair is compared only when both sides have a step waiting.
      if (in.queue.empty() || out.queue.empty()) return;
      const Step& a = in.queue.front();
      const Step& b = out.queue.front();
      const auto [sa, sb] = StepDifference(a, b);
      if (sa.empty() && sb.empty()) {
        if (a.kind == MachineEvent::Kind::kMove) {
          ++moves;
          NoteCoolant(a, b);
        }
        in.queue.pop_front();
        out.queue.pop_front();
        continue;
      }
      // The differing pair is not popped, so the tail loop first judges these same steps against
      // TailAllows.
      tail = true;
      parting = {a.line, b.line, sa, sb};
    }
  }

  // Both sides have ended: what is left must be an end the rules allow.
  void Finish() {
    // Pump first settles whatever is already queued.
    Pump();
    if (difference) return;
    // At least one side never cut. If only one did, the two differ; if neither did, their
    // before-cut records are still checked.
    if (!firstCutChecked) {
      const bool inCuts = in.phase == Side::Phase::kCutting;
      const bool outCuts = out.phase == Side::Phase::kCutting;
      if (inCuts != outCuts) {
        Differ(inCuts ? in.firstCut.line : in.lastLine, inCuts ? "makes its first cut: " + Describe(in.firstCut) : "makes no cut",
               outCuts ? out.firstCut.line : out.lastLine, outCuts ? "makes its first cut: " + Describe(out.firstCut) : "makes no cut");
        return;
      }
      firstCutChecked = true;
      CheckBeforeCut();
      if (difference) return;
    }
    // Steps left over with no tail yet mean one side went on after the other stopped. The sides
    // part there, a side with no step is named as "has ended", and the tail rules judge the rest.
    if (!tail && (!in.queue.empty() || !out.queue.empty())) {
      const Step* a = in.queue.empty() ? nullptr : &in.queue.front();
      const Step* b = out.queue.empty() ? nullptr : &out.queue.front();
      tail = true;
      parting = {a != nullptr ? a->line : in.lastLine, b != nullptr ? b->line : out.lastLine,
                 a != nullptr ? Describe(*a) : "has ended", b != nullptr ? Describe(*b) : "has ended"};
      Pump();
      if (difference) return;
    }
    // An output that ends where its input does not is a footer's end; one
    // that does not end where its input does leaves the program running on.
    if (tail && in.tailEnded && !out.tailEnded) {
      Differ(parting.inputLine, parting.input, parting.outputLine, parting.output + ", and does not end the program");
      return;
    }
    // Every label a call of the output names, and the input holds, is there.
    for (const auto& [label, line] : out.calls) {
      if (in.labels.count(label) != 0 && out.labels.count(label) == 0) {
        Differ(0, "holds O" + NumberText(label), line, "calls O" + NumberText(label) + ", which it no longer holds");
        return;
      }
    }
  }
};

ProgramProof::ProgramProof(ProofOptions options) : impl_(new Impl(options)) {}
ProgramProof::~ProgramProof() { delete impl_; }

// Changes how the input reads length offsets mid-run: both the kept options and the input model's
// options are updated, and the output model keeps its own.
void ProgramProof::InputLengthFromToolNumber(bool on) {
  impl_->options.lengthOffsetIsToolNumber = on;
  ModelOptions options = impl_->in.model.options();
  options.lengthOffsetIsToolNumber = on;
  impl_->in.model.SetOptions(options);
}

// Ignored after a difference. The line goes through TakesSelected before the model runs it, and
// the model's events reach OnEvent, and so Pump, during Run.
void ProgramProof::Input(std::string_view line, std::uint64_t number) {
  if (impl_->difference) return;
  if (impl_->selectedDiffers) impl_->TakesSelected(line);
  impl_->in.lastLine = number;
  impl_->in.model.Run(line, number);
}
void ProgramProof::Output(std::string_view line, std::uint64_t number) {
  if (impl_->difference) return;
  if (impl_->selectedDiffers) impl_->TakesSelected(line);
  impl_->out.lastLine = number;
  impl_->out.model.Run(line, number);
}
// Steps queued and not yet matched; ProveFiles reads next from the side with fewer.
std::size_t ProgramProof::InputPending() const { return impl_->in.queue.size(); }
std::size_t ProgramProof::OutputPending() const { return impl_->out.queue.size(); }

// Marks where the two programs go on with the same lines, next being the first of them. Both sides
// must agree here, and then their records start afresh.
void ProgramProof::Seam(std::uint64_t inputLine, std::uint64_t outputLine, std::string_view next) {
  Impl& p = *impl_;
  p.Pump();
  if (p.difference) return;
  using Phase = Impl::Side::Phase;
  // Both sides must have cut, or neither: a first cut on one side only cannot be matched across
  // the seam.
  const bool inCuts = p.in.phase == Phase::kCutting;
  const bool outCuts = p.out.phase == Phase::kCutting;
  if (inCuts != outCuts) {
    p.Differ(inCuts ? p.in.firstCut.line : inputLine, inCuts ? "makes its first cut before this point" : "has not cut yet",
             outCuts ? p.out.firstCut.line : outputLine, outCuts ? "makes its first cut before this point" : "has not cut yet");
    return;
  }
  // Neither side has cut: the before-cut records must agree now, since they are cleared below.
  if (!inCuts) {
    p.CheckBeforeCut();
    if (p.difference) return;
  } else if (p.tail || !p.in.queue.empty() || !p.out.queue.empty()) {
    // While cutting, every queued step must already be matched. A tail in progress, or a step left
    // on either side, is a difference at the seam.
    const Step* a = p.tail ? nullptr : (p.in.queue.empty() ? nullptr : &p.in.queue.front());
    const Step* b = p.tail ? nullptr : (p.out.queue.empty() ? nullptr : &p.out.queue.front());
    if (p.tail) {
      p.Differ(p.parting.inputLine, p.parting.input, p.parting.outputLine, p.parting.output);
    } else {
      p.Differ(a != nullptr ? a->line : inputLine, a != nullptr ? Describe(*a) : "does nothing more here",
               b != nullptr ? b->line : outputLine, b != nullptr ? Describe(*b) : "does nothing more here");
    }
    return;
  }
  // From here on both run the same lines: the machine must be in one state.
  MachineState a = p.in.model.state();
  MachineState b = p.out.model.state();
  {
    // The next block's own words make some differences moot: a G0, G1, G2 or G3 there sets both
    // motions alike, and an F word sets both feeds alike.
    GcodeBlock block;
    ReadGcodeBlock(next, block);
    if (block.Readable()) {
      for (const GcodeWord& w : block.words) {
        const int g = w.letter == 'G' ? CodeOf(w.value) : kNoCode;
        if (g == 0 || g == 10 || g == 20 || g == 30) a.modes.motion = b.modes.motion = g;
      }
      if (block.Find('F') != nullptr) a.feed = b.feed;
    }
  }
  Step sa, sb;
  sa.state = a;
  sb.state = b;
  const auto differ = [&](const std::string& x, const std::string& y) {
    p.Differ(inputLine, "comes to its next block with " + x, outputLine, "comes to it with " + y);
  };
  // The first difference in tool, spindle, modes, position or feed is reported. A differing
  // selected tool is only stored, since it matters only if a later M6 without a T word takes it.
  if (a.tool != b.tool) return differ(ToolText(a.tool), ToolText(b.tool));
  if (a.selected != b.selected) {
    p.selectedDiffers = ProofDifference{
        inputLine, outputLine,
        "comes to its next block with " + ToolText(a.selected) + " selected, which a later M6 without a T word takes",
        "comes to it with " + ToolText(b.selected) + " selected"};
  }
  if (a.spindle != b.spindle || (a.spindle != 5 && a.speed != b.speed)) return differ(SpindleText(a), SpindleText(b));
  if (const std::string mode = ModeDifference(a.modes, b.modes, false); !mode.empty()) {
    return differ(mode, ModeDifference(a.modes, b.modes, true));
  }
  // Compared with Covers, so axes the input does not know need not match.
  if (!Covers(a.position, b.position)) {
    return differ("the tool at " + PositionText(a.position), "the tool at " + PositionText(b.position));
  }
  if (a.feed != b.feed) return differ("feed F" + KnownText(a.feed), "feed F" + KnownText(b.feed));
  if (a.coolant != b.coolant && a.coolant != MachineState::kCoolantUnknown && !p.coolant) {
    p.coolant = ProofNote{inputLine, outputLine,
                          "the input runs with " + CoolantText(a.coolant) + ", the output with " + CoolantText(b.coolant)};
  }
  // Both sides are set to cutting with empty records, so lines after the seam are compared step by
  // step with no second before-cut check.
  p.firstCutChecked = true;
  for (Impl::Side* side : {&p.in, &p.out}) {
    side->model.Forget();
    side->phase = Phase::kCutting;
    side->states.clear();
    side->zStates.clear();
    side->unmodelled.clear();
  }
}

// Handles a line both programs share past a seam without running either side's model. It keeps the
// selected-tool check, the labels and the output's calls current.
void ProgramProof::SharedLine(std::string_view line) {
  Impl& p = *impl_;
  GcodeBlock block;
  ReadGcodeBlock(line, block);
  if (p.selectedDiffers) p.TakesSelected(block);
  // A program-number line is read by a throwaway ControllerModel so its value matches how the
  // sides read labels, and both sides then hold it. A value left at -1 means no label was read.
  if (block.programNumber) {
    // The label's number, read as the model reads it.
    struct Labels : MachineSink {
      double value = -1;
      void OnEvent(const MachineEvent& e, const MachineState&) override {
        if (e.kind == MachineEvent::Kind::kLabel) value = e.value;
      }
    } labels;
    ControllerModel model(labels);
    model.Run(line, 0);
    if (labels.value >= 0) {
      p.in.labels.insert(labels.value);
      p.out.labels.insert(labels.value);
    }
    return;
  }
  if ((block.Has('M', 98) || block.Has('G', 65)) && block.Find('P') != nullptr && p.out.calls.size() < kMaxLabels) {
    p.out.calls.push_back({block.Find('P')->value, 0});
  }
}

void ProgramProof::Finish() { impl_->Finish(); }
const std::optional<ProofDifference>& ProgramProof::difference() const { return impl_->difference; }
const std::optional<ProofNote>& ProgramProof::coolant() const { return impl_->coolant; }
std::uint64_t ProgramProof::movesCompared() const { return impl_->moves; }
bool ProgramProof::reachedFirstCut() const { return impl_->firstCutChecked; }

FileProof ProveFiles(const std::filesystem::path& input, const std::filesystem::path& output,
                     const ProofOptions& options, const CancelToken& stop) {
  LineReader in(input);
  LineReader out(output);
  ProgramProof proof(options);
  std::uint64_t inLine = 0, outLine = 0;
  bool inEnded = false, outEnded = false;
  std::string_view line;
  std::uint32_t sinceLook = 0;
  // Reads until both files are done or a difference is found.
  while ((!inEnded || !outEnded) && !proof.difference()) {
    // Cancellation is checked once every 4096 passes of the loop; a stop returns a result with
    // only stopped set.
    if (++sinceLook == 4096) {
      sinceLook = 0;
      if (stop.Requested()) {
        FileProof stopped;
        stopped.stopped = true;
        return stopped;
      }
    }
    // The side with fewer steps waiting runs on: neither holds more than
    // the other needs to catch up.
    const bool takeInput = !inEnded && (outEnded || proof.InputPending() <= proof.OutputPending());
    // Example: with 3 steps waiting on the input and 1 on the output, the output is read next;
    // ties go to the input.
    if (takeInput) {
      if (in.Next(line)) {
        proof.Input(line, ++inLine);
      } else {
        inEnded = true;
      }
    } else if (out.Next(line)) {
      proof.Output(line, ++outLine);
    } else {
      outEnded = true;
    }
  }
  // Finish runs only when no difference has been found. The result also reports whether the
  // first-cut checks ran, which a Seam or Finish can set without any cut.
  if (!proof.difference()) proof.Finish();
  return {proof.difference(), proof.coolant(), proof.movesCompared(), proof.reachedFirstCut()};
}

}  // namespace trelvane

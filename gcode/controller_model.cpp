/*
 * Runs G-code blocks one at a time through a model of a milling control and reports what each
 * block does to a MachineSink as events, each given with the machine state after the change. Run
 * reads the block with ReadGcodeBlock and first checks whether the model can run it. If it can't,
 * the block is reported as unmodelled before any state changes. Otherwise Run applies the block in
 * a fixed order: tool change, spindle and coolant starts, feed, modes, length offset, cycle data,
 * the move, then the stops, calls and ends. G codes are handled as integers ten times their number
 * through CodeOf, so G51.1 is 511. The equality operators compare within a tolerance, while the
 * Same helpers behind Carried compare bit for bit.
 */
#include "gcode/controller_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shop/spindle_block.h"

namespace trelvane {
namespace {

// Values closer than this count as equal in Near and in every operator== built on it.
constexpr double kTolerance = 1e-7;
bool Near(double a, double b) { return std::fabs(a - b) < kTolerance; }

// Cycle codes are G73, G74, G76 and the whole codes G81 to G89. A code such as G81.5 (815) fails
// the % 10 test.
bool IsCycle(int code) {
  return code == 730 || code == 740 || code == 760 || (code >= 810 && code <= 890 && code % 10 == 0);
}
// G80 counts as a motion code, so it replaces the motion in force and ends a cycle, since 800 is
// not a cycle code.
bool IsMotion(int code) { return code == 0 || code == 10 || code == 20 || code == 30 || code == 800 || IsCycle(code); }

// The plane's two axes (first, second) and the arc-centre letters for them.
struct PlaneAxes {
  // Indexes into a Position for the plane's two axes, in the order the arc arithmetic uses them.
  std::size_t first, second;
  // The letters whose words give the centre's offset along first and second.
  char firstCentre, secondCentre;
};
// Returns false when no plane is known (kNoCode or anything other than G17/G18/G19), and the arc's
// centre then stays unknown.
bool AxesOf(int plane, PlaneAxes& axes) {
  switch (plane) {
    case 170: axes = {kX, kY, 'I', 'J'}; return true;
    case 180: axes = {kZ, kX, 'K', 'I'}; return true;
    case 190: axes = {kY, kZ, 'J', 'K'}; return true;
    default: return false;
  }
}

// Gives npos for any letter that is not an axis, which the move loops use to skip the word.
std::size_t AxisIndex(char letter) { return kAxisLetters.find(letter); }

// The number of a program-number line ("O1000", ":0001", "O2001 (SUB)").
double ProgramNumberOf(std::string_view line) {
  // For "/ O2001 (SUB)" this skips the blank and slash, steps over the O, and reads 2001, stopping
  // at the blank. The character after the prefix is stepped over whatever it is. A line with no
  // digits gives 0.
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '/')) ++i;
  if (i < line.size()) ++i;  // O or :
  double value = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) value = value * 10 + (line[i] - '0');
  return value;
}

bool Letters(char letter, std::string_view set) { return set.find(letter) != std::string_view::npos; }

}  // namespace

// Two unknown values are equal whatever number they happen to hold.
bool Known::operator==(const Known& other) const {
  if (known != other.known) return false;
  return !known || Near(value, other.value);
}

// Unknown positions are equal whatever their stored value; every other kind also needs a near
// value.
bool AxisPosition::operator==(const AxisPosition& other) const {
  if (kind != other.kind) return false;
  return kind == Kind::kUnknown || Near(value, other.value);
}

// Only active offsets compare their registers. fromToolNumber never takes part, so the same
// register reached by H or by tool number compares equal.
bool ToolLengthOffset::operator==(const ToolLengthOffset& other) const {
  if (state != other.state) return false;
  if (state != State::kActive) return true;
  // A Siemens edge (D) is the spindle tool's own length; an H register is
  // the shop's register for it: the tool is compared beside this.
  if (siemensEdge || other.siemensEdge) return negative == other.negative;
  return Near(hRegister, other.hRegister) && negative == other.negative;
}

// Cutter registers are ignored under G40 or no compensation, and the rotation, scaling and mirror
// parameters are ignored while that mode is off. This lets stale parameters of an inactive mode
// leave states equal.
bool Modes::operator==(const Modes& o) const {
  return motion == o.motion && plane == o.plane && distance == o.distance && feedMode == o.feedMode &&
         units == o.units && workOffset == o.workOffset && Near(workOffsetP, o.workOffsetP) &&
         cutterComp == o.cutterComp && (cutterComp == 400 || cutterComp == kNoCode || cutterRegister == o.cutterRegister) &&
         length == o.length && retract == o.retract && cycleR == o.cycleR && cycleZ == o.cycleZ &&
         rotation == o.rotation &&
         (!rotation || (rotationX == o.rotationX && rotationY == o.rotationY && rotationAngle == o.rotationAngle)) &&
         scaling == o.scaling && (!scaling || (scaleX == o.scaleX && scaleY == o.scaleY && scaleFactor == o.scaleFactor)) &&
         mirror == o.mirror && (!mirror || (mirrorX == o.mirrorX && mirrorY == o.mirrorY)) && polar == o.polar;
}

namespace {

// Numbers, and the machine's state, to the bit.
bool Same(double a, double b) {
  // Comparing the raw bits keeps 0.0 and -0.0 apart, and makes a NaN equal to a copy of itself,
  // which == would not.
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}
bool Same(const Known& a, const Known& b) { return a.known == b.known && Same(a.value, b.value); }
bool Same(const AxisPosition& a, const AxisPosition& b) { return a.kind == b.kind && Same(a.value, b.value); }
bool Same(const ToolLengthOffset& a, const ToolLengthOffset& b) {
  return a.state == b.state && Same(a.hRegister, b.hRegister) && a.negative == b.negative &&
         a.siemensEdge == b.siemensEdge && a.fromToolNumber == b.fromToolNumber;
}
// Unlike operator==, every field takes part, including those of modes that are off.
bool Same(const Modes& a, const Modes& b) {
  return a.motion == b.motion && a.plane == b.plane && a.distance == b.distance && a.feedMode == b.feedMode &&
         a.units == b.units && a.workOffset == b.workOffset && Same(a.workOffsetP, b.workOffsetP) &&
         a.cutterComp == b.cutterComp && Same(a.cutterRegister, b.cutterRegister) && Same(a.length, b.length) &&
         a.retract == b.retract && Same(a.cycleR, b.cycleR) && Same(a.cycleZ, b.cycleZ) &&
         a.rotation == b.rotation && Same(a.rotationX, b.rotationX) && Same(a.rotationY, b.rotationY) &&
         Same(a.rotationAngle, b.rotationAngle) && a.scaling == b.scaling && Same(a.scaleX, b.scaleX) &&
         Same(a.scaleY, b.scaleY) && Same(a.scaleFactor, b.scaleFactor) && a.mirror == b.mirror &&
         Same(a.mirrorX, b.mirrorX) && Same(a.mirrorY, b.mirrorY) && a.polar == b.polar;
}
// Positions, modes, tool, spindle, coolant, feed and both flags must all match exactly.
bool Same(const MachineState& a, const MachineState& b) {
  for (std::size_t i = 0; i < kAxes; ++i) {
    if (!Same(a.position[i], b.position[i])) return false;
  }
  return Same(a.modes, b.modes) && Same(a.tool, b.tool) && Same(a.selected, b.selected) && Same(a.speed, b.speed) &&
         a.spindle == b.spindle && a.coolant == b.coolant && Same(a.feed, b.feed) && a.toolCalled == b.toolCalled &&
         a.lengthEverSet == b.lengthEverSet;
}

}  // namespace

// Compares bit for bit, through Same, the state and the Z remembered for cycle retracts.
bool ControllerModel::Carried::operator==(const Carried& other) const {
  return Same(state, other.state) && Same(initialZ, other.initialZ);
}

// Rounding absorbs the binary error of the decimal: 51.1 * 10 is just under 511 as a double and
// rounds to 511; 43 gives 430.
int CodeOf(double gCode) { return static_cast<int>(std::lround(gCode * 10)); }

// Forget sets the starting state, so a new model and a forgotten one begin alike.
ControllerModel::ControllerModel(MachineSink& sink, ModelOptions options) : sink_(sink), options_(options) {
  Forget();
}

// Leaves every mode unknown, unless resetModes is set. Then it assumes G17, G40, G94, G98, G54,
// G90 and no length offset, while the motion and units stay unknown.
void ControllerModel::Forget() {
  state_ = MachineState();
  initialZ_ = {};
  if (options_.resetModes) {
    state_.modes.plane = 170;
    state_.modes.cutterComp = 400;
    state_.modes.feedMode = 940;
    state_.modes.retract = 980;
    state_.modes.workOffset = 540;
    state_.modes.distance = 900;
    // A reset cancels the tool-length offset (G49) on every control here.
    state_.modes.length.state = ToolLengthOffset::State::kNone;
  }
}

// Clears the text so that a line from an earlier unmodelled event does not ride along on this one.
void ControllerModel::Emit(MachineEvent::Kind kind, std::uint64_t number, double value) {
  event_.kind = kind;
  event_.line = number;
  event_.value = value;
  event_.text = {};
  sink_.OnEvent(event_, state_);
}

void ControllerModel::Unmodelled(std::string_view line, std::uint64_t number) {
  event_.kind = MachineEvent::Kind::kUnmodelled;
  event_.line = number;
  event_.value = 0;
  event_.text = line;
  sink_.OnEvent(event_, state_);
}

// A block returns early, with no event, for a Siemens "$" line, a tape mark, or an empty readable
// block. A program-number line gives only a label event.
void ControllerModel::Run(std::string_view line, std::uint64_t number) {
  std::string_view text = line;
  bool machineCoordinates = false;
  if (options_.siemens) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '$') return;  // a "$PATH=" line: where the control files the program
    // Only the first SUPA is blanked out, in a copy, so the reader sees no word there. The flag
    // then makes this block's axis words machine positions.
    if (const std::size_t supa = text.find("SUPA"); supa != std::string_view::npos) {
      // Machine coordinates for this block only.
      scratch_.assign(text);
      scratch_.replace(supa, 4, "    ");
      text = scratch_;
      machineCoordinates = true;
    }
  }
  // block_ is reused for every line, and b refers to it until the next Run.
  ReadGcodeBlock(text, block_);
  const GcodeBlock& b = block_;
  if (b.tapeMark) return;
  if (b.programNumber) {
    Emit(MachineEvent::Kind::kLabel, number, ProgramNumberOf(text));
    return;
  }
  if (b.words.empty() && b.unreadableAt == GcodeBlock::kReadable) return;
  // A block-delete block runs as the switch is left: off, so it runs.
  if (!b.Readable()) return Unmodelled(line, number);

  // Everything the model cannot run leaves the block unmodelled, before any state changes.
  int motionCodes = 0;
  bool g4 = false, g28 = false, g30 = false, g53 = false, g65 = false, g68 = false, g51 = false, g511 = false,
       g10like = false;
  // Any letter outside the set, any G code not listed below, two motion codes ("G0 G1 X1"), or an
  // axis letter given twice leaves the block unmodelled. "G0 G80 X1" counts one motion code and
  // passes.
  for (const GcodeWord& w : b.words) {
    if (!Letters(w.letter, "XYZABCUVWIJKRFSTHDPQLGM")) return Unmodelled(line, number);
    if (w.letter != 'G') continue;
    const int g = CodeOf(w.value);
    if (IsMotion(g)) {
      // G80 ends a cycle; a motion code beside it ("G0 G80") is the one in force.
      if (g != 800) ++motionCodes;
      continue;
    }
    switch (g) {
      case 40: g4 = true; break;
      case 90: case 610: case 640: break;  // exact stop, path modes: no state the trace keeps
      case 970: break;  // the speed in rpm, a mill's only mode here (G96's surface speed is unmodelled)
      case 911: break;  // arc centres incremental, as every arc here is read (G90.1 is unmodelled)
      case 150: case 160: case 170: case 180: case 190: case 200: case 210:
      case 400: case 410: case 420: case 430: case 440: case 490:
      case 500: case 501: case 540: case 550: case 560: case 570: case 580: case 590: case 541:
      case 690: case 900: case 910: case 930: case 940: case 950: case 980: case 990:
        break;
      case 280: g28 = true; break;
      case 300: g30 = true; break;
      case 530: g53 = true; break;
      case 650: g65 = true; break;
      case 680: g68 = true; break;
      case 510: g51 = true; break;
      case 511: g511 = true; break;
      // Siemens uses G70/G71/G700/G710 for inch and metric. Elsewhere these codes are left
      // unmodelled.
      case 700: case 710: case 7000: case 7100:
        if (!options_.siemens) g10like = true;
        break;
      // Every G code not named above, such as G10 or G52, makes the block unmodelled.
      default: g10like = true;
    }
  }
  if (g10like || motionCodes > 1) return Unmodelled(line, number);
  for (const char letter : kAxisLetters) {
    if (b.Count(letter) > 1) return Unmodelled(line, number);
  }

  MachineState& s = state_;
  Modes& m = s.modes;

  // Tool selection and change come first.
  if (const GcodeWord* t = b.Find('T')) s.selected = Known::Of(t->value);
  // The T word was read just above, so "T5 M6" changes to tool 5 in one block. The value 5 in
  // s.spindle stands for stopped, like M5.
  if (b.Has('M', 6)) {
    s.tool = s.selected;
    s.spindle = 5;  // a tool change stops the spindle
    if (s.tool.known && !Near(s.tool.value, 0)) s.toolCalled = true;
    // Until a G43/G44 or a Siemens D word has set the offset, each tool change makes the offset
    // follow the tool's number. T0 cancels it.
    if (options_.lengthOffsetIsToolNumber && !s.lengthEverSet && s.tool.known) {
      m.length = {};
      m.length.state = Near(s.tool.value, 0) ? ToolLengthOffset::State::kNone : ToolLengthOffset::State::kActive;
      m.length.hRegister = s.tool.value;
      m.length.fromToolNumber = true;
    }
    Emit(MachineEvent::Kind::kToolChange, number, s.tool.value);
  }
  // The spindle and the coolant.
  {
    // These copies are taken so that spindle and coolant events are sent only when something
    // changed.
    const Known speed = s.speed;
    const int spindle = s.spindle;
    if (const GcodeWord* sw = b.Find('S')) s.speed = Known::Of(sw->value);
    const SpindleStarts starts = SpindleStartsOf(b);
    if (starts.clockwise) s.spindle = 3;
    if (starts.counterClockwise) s.spindle = 4;
    if (speed != s.speed || spindle != s.spindle) Emit(MachineEvent::Kind::kSpindle, number);
    const int coolant = s.coolant;
    // Coolant is a bit set: M7 gives 1 and M8 gives 2, with an unknown (negative) state taken as 0
    // first. So unknown, then M8, then M7 gives 2 and then 3.
    if (b.Has('M', 7)) s.coolant = (s.coolant < 0 ? 0 : s.coolant) | 1;
    if (b.Has('M', 8)) s.coolant = (s.coolant < 0 ? 0 : s.coolant) | 2;
    if (coolant != s.coolant) Emit(MachineEvent::Kind::kCoolant, number);
  }
  if (const GcodeWord* f = b.Find('F')) s.feed = Known::Of(f->value);

  // Modes.
  const ToolLengthOffset length = m.length;
  int motion = kNoCode;  // the motion code this block writes
  for (const GcodeWord& w : b.words) {
    if (w.letter != 'G') continue;
    const int g = CodeOf(w.value);
    if (IsMotion(g)) {
      // A G80 beside another motion code does not replace it. In "G0 G80" the motion stays 0, and
      // in "G80 G0" it becomes 0.
      if (g != 800 || motion == kNoCode) motion = g;
      continue;
    }
    switch (g) {
      case 170: case 180: case 190: m.plane = g; break;
      case 900: case 910: m.distance = g; break;
      case 930: case 940: case 950: m.feedMode = g; break;
      // Known work positions are converted only when units were known and change. Going from G21
      // to G20 divides by 25.4, so X25.4 becomes X1.
      case 200: case 210: case 700: case 710: case 7000: case 7100: {
        const int units = (g == 200 || g == 700 || g == 7000) ? 200 : 210;
        if (m.units != kNoCode && m.units != units) {
          const double factor = units == 200 ? 1 / 25.4 : 25.4;
          for (AxisPosition& axis : s.position) {
            if (axis.kind == AxisPosition::Kind::kWork) axis.value *= factor;
          }
        }
        m.units = units;
        break;
      }
      case 540: case 550: case 560: case 570: case 580: case 590: m.workOffset = g; m.workOffsetP = 0; break;
      // G54.1 takes its offset number from P, and 0 without one.
      case 541: {
        m.workOffset = g;
        const GcodeWord* p = b.Find('P');
        m.workOffsetP = p != nullptr ? p->value : 0;
        break;
      }
      case 400: m.cutterComp = g; m.cutterRegister = {}; break;
      // Without a D word the register in force is kept.
      case 410: case 420: {
        m.cutterComp = g;
        if (const GcodeWord* d = b.Find('D')) m.cutterRegister = Known::Of(d->value);
        break;
      }
      // The register comes from H, else from a Siemens D edge, else from the tool number, else it
      // stays unknown. Setting lengthEverSet stops later tool changes from overriding it.
      case 430: case 440: {
        m.length = {};
        m.length.state = ToolLengthOffset::State::kActive;
        m.length.negative = g == 440;
        const GcodeWord* h = b.Find('H');
        if (h != nullptr) {
          m.length.hRegister = h->value;
        } else if (options_.siemens && b.Find('D') != nullptr) {
          m.length.hRegister = b.Find('D')->value;
          m.length.siemensEdge = true;
        } else if (options_.lengthOffsetIsToolNumber && s.tool.known && !Near(s.tool.value, 0)) {
          m.length.hRegister = s.tool.value;  // the user's statement: the register is the tool's number
          m.length.fromToolNumber = true;
        } else {
          m.length.state = ToolLengthOffset::State::kUnknown;  // the register last in force: not known here
        }
        s.lengthEverSet = true;
        break;
      }
      case 490: m.length = {}; m.length.state = ToolLengthOffset::State::kNone; break;
      case 980: case 990: m.retract = g; break;
      case 150: m.polar = false; break;
      case 160: m.polar = true; break;
      case 690: m.rotation = false; break;
      case 500: m.scaling = false; break;
      case 501: m.mirror = false; break;
      default: break;
    }
  }
  // Gives an unknown value when the block has no word with that letter.
  const auto known = [&b](char letter) {
    const GcodeWord* w = b.Find(letter);
    return w != nullptr ? Known::Of(w->value) : Known();
  };
  if (g68) {
    m.rotation = true;
    m.rotationX = known('X');
    m.rotationY = known('Y');
    m.rotationAngle = known('R');
  }
  // The scale factor comes from P, or else from I.
  if (g51) {
    m.scaling = true;
    m.scaleX = known('X');
    m.scaleY = known('Y');
    m.scaleFactor = b.Find('P') != nullptr ? known('P') : known('I');
  }
  if (g511) {
    m.mirror = true;
    m.mirrorX = known('X');
    m.mirrorY = known('Y');
  }
  // On Siemens a D word outside G41/G42 selects the spindle tool's edge and its length; D0 cancels.
  if (options_.siemens && !b.Has('G', 43) && !b.Has('G', 41) && !b.Has('G', 42)) {
    // D0 cancels the offset, and any other D makes the edge's length active.
    if (const GcodeWord* d = b.Find('D')) {
      m.length = {};
      m.length.state = Near(d->value, 0) ? ToolLengthOffset::State::kNone : ToolLengthOffset::State::kActive;
      m.length.hRegister = d->value;
      m.length.siemensEdge = true;
      s.lengthEverSet = true;
    }
  }
  // Compared once after every mode word, so a block gives at most one length-offset event.
  if (length != m.length) Emit(MachineEvent::Kind::kLengthOffset, number);

  // initialZ_ is taken only when a cycle begins after a non-cycle motion. It is the Z in force
  // before the first cycle block and is the height a G98 retract returns to.
  const bool wasCycle = IsCycle(m.motion);
  if (motion != kNoCode) m.motion = motion;
  if (IsCycle(m.motion)) {
    if (!wasCycle || motion != kNoCode) {
      if (!wasCycle) initialZ_ = s.position[kZ].kind == AxisPosition::Kind::kWork ? Known::Of(s.position[kZ].value) : Known();
    }
    if (const GcodeWord* r = b.Find('R')) m.cycleR = Known::Of(r->value);
    if (const GcodeWord* z = b.Find('Z')) m.cycleZ = Known::Of(z->value);
  }

  // Moves.
  const bool axisWords = b.HasAnyOf(kAxisLetters);
  // For G4, G65, G68, G51 and G51.1 the axis letters are parameters, not moves.
  const bool parametersOnly = g4 || g65 || g68 || g51 || g511;
  if (g4) Emit(MachineEvent::Kind::kDwell, number);
  if (axisWords && !parametersOnly) {
    // The tool-length pickup with no motion in force (after G80, or none
    // set yet) comes down at rapid, as the controls here run it.
    const bool pickup = (m.motion == kNoCode || m.motion == 800) && (b.Has('G', 43) || b.Has('G', 44));
    // event_.move is reset for each move, so no centre or radius is carried over from an earlier
    // arc.
    Move& mv = event_.move;
    mv = Move();
    mv.start = s.position;
    mv.plane = m.plane;
    const bool incremental = m.distance == 910;
    const bool absolute = m.distance == 900;
    Position target = s.position;
    for (const GcodeWord& w : b.words) {
      const std::size_t axis = AxisIndex(w.letter);
      if (axis == std::string_view::npos) continue;
      AxisPosition& to = target[axis];
      if (g53 || machineCoordinates) {
        to = {AxisPosition::Kind::kMachine, w.value};
      } else if (absolute) {
        to = {AxisPosition::Kind::kWork, w.value};
      } else if (incremental) {
        // An increment adds only to a known work position. From an unknown, machine or reference
        // position, a zero increment keeps the position and any other makes the axis unknown.
        if (to.kind == AxisPosition::Kind::kWork) {
          to.value += w.value;
        } else if (!Near(w.value, 0)) {
          to = {};  // added to a position not known in work coordinates
        }
      } else {
        to = {};  // no distance mode set: the control's own
      }
    }
    // Axes named in the block pass through the target and end at the reference point. That point
    // is 1 for G28, and P or else 2 for G30: "G30 P3 Z0" leaves Z at reference 3.
    if (g28 || g30) {
      mv.kind = Move::Kind::kReturn;
      mv.via = target;
      Position end = target;
      const double point = g30 ? (b.Find('P') != nullptr ? b.Find('P')->value : 2) : 1;
      for (const GcodeWord& w : b.words) {
        const std::size_t axis = AxisIndex(w.letter);
        if (axis != std::string_view::npos) end[axis] = {AxisPosition::Kind::kReference, point};
      }
      mv.end = end;
    } else if (g53 || machineCoordinates) {
      mv.kind = m.motion == 10 ? Move::Kind::kMachineFeed : Move::Kind::kMachineRapid;
      mv.end = mv.via = target;
    } else if (IsCycle(m.motion)) {
      mv.kind = Move::Kind::kCycle;
      Position end = target;
      // The hole is drilled down to the cycle's Z; the Z word is no move of the tool's own.
      end[kZ] = s.position[kZ];
      if (m.retract == 980) {
        end[kZ] = initialZ_.known ? AxisPosition{AxisPosition::Kind::kWork, initialZ_.value} : AxisPosition{};
      } else if (m.retract == 990 && absolute && m.cycleR.known) {
        end[kZ] = {AxisPosition::Kind::kWork, m.cycleR.value};
      } else {
        end[kZ] = {};
      }
      mv.end = mv.via = end;
    } else if (m.motion == 0 || m.motion == 10 || pickup) {
      mv.kind = m.motion == 10 ? Move::Kind::kFeed : Move::Kind::kRapid;
      mv.end = mv.via = target;
    } else if (m.motion == 20 || m.motion == 30) {
      mv.kind = m.motion == 20 ? Move::Kind::kArcCw : Move::Kind::kArcCcw;
      mv.end = mv.via = target;
      PlaneAxes axes{};
      if (AxesOf(m.plane, axes)) {
        const AxisPosition& a0 = mv.start[axes.first];
        const AxisPosition& b0 = mv.start[axes.second];
        const AxisPosition& a1 = target[axes.first];
        const AxisPosition& b1 = target[axes.second];
        const bool ends = a0.kind == AxisPosition::Kind::kWork && b0.kind == AxisPosition::Kind::kWork &&
                          a1.kind == AxisPosition::Kind::kWork && b1.kind == AxisPosition::Kind::kWork;
        // The centre lies on the chord's perpendicular bisector, at distance off. A positive R
        // under G2 takes the right-hand side, and a negative R the other side. Example: G2 from
        // (0,0) to (0,10) with R13 gives a chord of 10, off = 12 and a centre of (12,5).
        if (const GcodeWord* r = b.Find('R')) {
          mv.radius = Known::Of(std::fabs(r->value));
          if (ends) {
            const double dx = a1.value - a0.value, dy = b1.value - b0.value;
            const double chord = std::sqrt(dx * dx + dy * dy);
            const double half = chord / 2;
            // A zero chord, or a radius shorter than half the chord (allowing 1e-6), leaves the
            // centre unknown while the radius stays known.
            if (chord > kTolerance && half <= std::fabs(r->value) + 1e-6) {
              const double off = std::sqrt(std::fmax(0.0, r->value * r->value - half * half));
              const double rightX = dy / chord, rightY = -dx / chord;
              double side = (mv.kind == Move::Kind::kArcCw ? 1.0 : -1.0) * (r->value < 0 ? -1.0 : 1.0);
              mv.centre[axes.first] = Known::Of((a0.value + a1.value) / 2 + side * off * rightX);
              mv.centre[axes.second] = Known::Of((b0.value + b1.value) / 2 + side * off * rightY);
            }
          }
        } else if (a0.kind == AxisPosition::Kind::kWork && b0.kind == AxisPosition::Kind::kWork) {
          const GcodeWord* i = b.Find(axes.firstCentre);
          const GcodeWord* j = b.Find(axes.secondCentre);
          const double ci = a0.value + (i != nullptr ? i->value : 0);
          const double cj = b0.value + (j != nullptr ? j->value : 0);
          mv.centre[axes.first] = Known::Of(ci);
          mv.centre[axes.second] = Known::Of(cj);
          mv.radius = Known::Of(std::hypot(a0.value - ci, b0.value - cj));
        }
      }
    } else {
      // Axis words under G80 or no motion set: the control's to decide.
      Unmodelled(line, number);
      // Axes the block changes become unknown, and the rest keep their positions.
      s.position = target;
      for (std::size_t axis = 0; axis < kAxes; ++axis) {
        if (target[axis] != mv.start[axis]) s.position[axis] = {};
      }
      // Skips the move event and the step that sets the position from mv.end, but still runs the
      // after-move steps.
      goto after;
    }
    // The state moves to the end before the event, so the sink sees the position after the move.
    s.position = mv.end;
    event_.kind = MachineEvent::Kind::kMove;
    event_.line = number;
    event_.value = 0;
    event_.text = {};
    sink_.OnEvent(event_, s);
  } else if ((g28 || g30) && !axisWords) {
    // A return without axis words: every axis goes home (through where it stands).
  }
// Every block that reaches this point, with a move or without, goes through the steps below.
after:
  // The call's value is the P word, or 0 without one.
  if (g65) {
    Emit(MachineEvent::Kind::kCall, number, b.Find('P') != nullptr ? b.Find('P')->value : 0);
  }
  // What happens after the move.
  {
    const int spindle = s.spindle;
    // M5 stops the spindle after the block's move, so a move on the same line runs with the
    // spindle turning.
    if (b.Has('M', 5)) s.spindle = 5;
    if (spindle != s.spindle) Emit(MachineEvent::Kind::kSpindle, number);
    // An unknown coolant becomes 0 and emits an event; coolant that is already off emits nothing.
    if (b.Has('M', 9)) {
      const int coolant = s.coolant;
      s.coolant = 0;
      if (coolant != s.coolant) Emit(MachineEvent::Kind::kCoolant, number);
    }
  }
  // The stop's value tells M0 (0) from M1 (1).
  if (b.Has('M', 0)) Emit(MachineEvent::Kind::kStop, number, 0);
  if (b.Has('M', 1)) Emit(MachineEvent::Kind::kStop, number, 1);
  if (b.Has('M', 98)) Emit(MachineEvent::Kind::kCall, number, b.Find('P') != nullptr ? b.Find('P')->value : 0);
  if (b.Has('M', 99)) Emit(MachineEvent::Kind::kReturnFromCall, number);
  // Both M2 and M30 end the program, and the value keeps them apart.
  if (b.Has('M', 2)) Emit(MachineEvent::Kind::kProgramEnd, number, 2);
  if (b.Has('M', 30)) Emit(MachineEvent::Kind::kProgramEnd, number, 30);
}

// Every kind has a case, so the last return is reached only for a value outside the enum.
const char* MoveKindName(Move::Kind kind) {
  switch (kind) {
    case Move::Kind::kRapid: return "rapid";
    case Move::Kind::kFeed: return "feed";
    case Move::Kind::kArcCw: return "arc (G2)";
    case Move::Kind::kArcCcw: return "arc (G3)";
    case Move::Kind::kCycle: return "cycle";
    case Move::Kind::kReturn: return "return to the reference point";
    case Move::Kind::kMachineRapid: return "rapid in machine coordinates";
    case Move::Kind::kMachineFeed: return "feed in machine coordinates";
  }
  return "move";
}

// Writes four decimals, then trims zeros and the point. 1.5 gives "1.50000" trimmed to "1.5", 2
// gives "2", and -0.00001 gives "-0.0000", trimmed to "-0" and shown as "0".
std::string NumberText(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string n = text;
  while (!n.empty() && n.back() == '0') n.pop_back();
  if (!n.empty() && n.back() == '.') n.pop_back();
  if (n == "-0") n = "0";
  return n;
}

// X, Y and Z are always shown, with "?" when unknown. The axes after Z appear only when known, as
// in "X1.5 Y? Z(reference)".
std::string PositionText(const Position& position) {
  std::string text;
  char number[48];
  for (std::size_t axis = 0; axis < kAxes; ++axis) {
    const AxisPosition& p = position[axis];
    if (p.kind == AxisPosition::Kind::kUnknown && axis > kZ) continue;
    if (!text.empty()) text += ' ';
    text += kAxisLetters[axis];
    switch (p.kind) {
      case AxisPosition::Kind::kUnknown: text += "?"; break;
      case AxisPosition::Kind::kWork:
        text += NumberText(p.value);  // "X1.5", "Z0"
        break;
      case AxisPosition::Kind::kReference:
        // Reference point 1 is shown bare, and the others with their number, as in "(reference
        // 2)".
        text += p.value == 1 ? "(reference)" : "(reference " + std::to_string(static_cast<int>(p.value)) + ")";
        break;
      case AxisPosition::Kind::kMachine:
        // %g keeps six significant digits, unlike the four decimals used for work positions.
        std::snprintf(number, sizeof number, "%g", p.value);
        text += "(machine " + std::string(number) + ")";
        break;
    }
  }
  return text;
}

}  // namespace trelvane

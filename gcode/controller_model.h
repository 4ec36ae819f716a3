#pragma once

// A controller model: runs a part program block by block, as the common
// subset of ISO/Fanuc controls does (with what the Siemens templates need
// when asked), and hands every step of the machine to a sink: each move with
// its start and target, the modes it runs under, the tool, the spindle, the
// coolant, tool changes, stops, program ends, subprogram labels and calls.
// It draws nothing and writes nothing; it holds one block's words and the
// machine's state, whatever the program's length.
//
// Nothing is guessed. A position the program has not set is unknown; after
// a return to a reference point or a move in machine coordinates the axis
// is there, not at a number in work coordinates. A block the model cannot
// run (macro expressions, unknown G codes, IF and GOTO) is handed on as an
// unmodelled block with its text, and changes no state.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gcode/gcode_block.h"

namespace trelvane {

// A number the machine holds, or not yet.
struct Known {
  double value = 0;
  bool known = false;

  static Known Of(double v) { return {v, true}; }
  // True when both are unknown, or both known and equal.
  bool operator==(const Known& other) const;
  bool operator!=(const Known& other) const { return !(*this == other); }
};

// Where one axis stands.
struct AxisPosition {
  enum class Kind : std::uint8_t {
    kUnknown,    // not set by the program yet
    kWork,       // at `value` in work coordinates, program units
    kReference,  // at reference point `value` (1 after G28, 2 to 4 after G30 P)
    kMachine,    // at `value` in machine coordinates (G53, SUPA)
  };
  Kind kind = Kind::kUnknown;
  double value = 0;

  bool operator==(const AxisPosition& other) const;
  bool operator!=(const AxisPosition& other) const { return !(*this == other); }
};

// The axes in kAxisLetters order: X Y Z A B C U V W.
inline constexpr std::size_t kAxes = 9;
using Position = std::array<AxisPosition, kAxes>;
inline constexpr std::size_t kX = 0, kY = 1, kZ = 2;

// G codes are held as ten times their number, so G81.1 is 811 and G54.1 is
// 541; kNoCode where the program has not set the mode.
inline constexpr int kNoCode = -1;
int CodeOf(double gCode);

// The tool-length offset in force.
struct ToolLengthOffset {
  enum class State : std::uint8_t { kUnknown, kNone, kActive };
  State state = State::kUnknown;
  double hRegister = 0;   // the H word of G43/G44, or the D word on Siemens
  bool negative = false;  // G44
  bool siemensEdge = false;  // selected by D on Siemens: the spindle tool's own length
  bool fromToolNumber = false;  // taken as H = T by the option, not written

  bool operator==(const ToolLengthOffset& other) const;
  bool operator!=(const ToolLengthOffset& other) const { return !(*this == other); }
};

// The modal state a block runs under.
struct Modes {
  int motion = kNoCode;      // 0 10 20 30, a cycle (730, 810 ...), or kNoCode
  int plane = kNoCode;       // 170 180 190
  int distance = kNoCode;    // 900 910
  int feedMode = kNoCode;    // 930 940 950
  int units = kNoCode;       // 200 inch, 210 millimetre (G70/G71 on Siemens)
  int workOffset = kNoCode;  // 540 to 590, 541 with workOffsetP
  double workOffsetP = 0;    // the P of G54.1
  int cutterComp = kNoCode;  // 400 410 420
  Known cutterRegister;      // the D of G41/G42
  ToolLengthOffset length;
  int retract = kNoCode;     // 980 initial level, 990 R level
  Known cycleR, cycleZ;      // the R and Z of the canned cycle in force
  bool rotation = false;     // G68
  Known rotationX, rotationY, rotationAngle;
  bool scaling = false;      // G51
  Known scaleX, scaleY, scaleFactor;
  bool mirror = false;       // G51.1
  Known mirrorX, mirrorY;
  bool polar = false;        // G16

  bool operator==(const Modes& other) const;
  bool operator!=(const Modes& other) const { return !(*this == other); }
};

// The machine between two blocks.
struct MachineState {
  Modes modes;
  Position position;  // work coordinates, program units, as programmed (before rotation, scaling, polar)
  Known tool;         // in the spindle; 0 is none
  Known selected;     // the last T word, for the next tool change
  Known speed;        // S
  int spindle = 0;    // 3 forward, 4 reverse, 5 stopped, 0 unknown
  int coolant = 0;    // bits: 1 mist (M7), 2 flood (M8); kCoolantUnknown until set
  Known feed;         // F
  bool toolCalled = false;  // a tool change has loaded a tool (T not 0)
  bool lengthEverSet = false;  // a G43, G44 or G49 has run

  static constexpr int kCoolantUnknown = -1;
  MachineState() : coolant(kCoolantUnknown) {}
};

// One move of the machine.
struct Move {
  enum class Kind : std::uint8_t {
    kRapid,      // G0
    kFeed,       // G1
    kArcCw,      // G2
    kArcCcw,     // G3
    kCycle,      // a canned cycle at one hole: over it, down, back to the retract level
    kReturn,     // G28 or G30: through `via`, then to the reference point
    kMachineRapid,  // G0 with G53 or SUPA: target in machine coordinates
    kMachineFeed,   // G1 with G53 or SUPA
  };
  Kind kind = Kind::kRapid;
  Position start;
  Position end;
  Position via;             // a return's intermediate point; else as `end`
  std::array<Known, 3> centre;  // an arc's centre in X Y Z (the plane's two axes known)
  Known radius;
  int plane = kNoCode;      // an arc's or a cycle's plane

  // True for a move that can cut: feed, arc or cycle.
  bool Cuts() const { return kind == Kind::kFeed || kind == Kind::kArcCw || kind == Kind::kArcCcw || kind == Kind::kCycle; }
  // True for a move to reference or machine coordinates.
  bool ByMachine() const { return kind == Kind::kReturn || kind == Kind::kMachineRapid || kind == Kind::kMachineFeed; }
  // True when the move changes Z.
  bool MovesZ() const { return start[kZ] != end[kZ] || via[kZ] != start[kZ]; }
};

// One step of the machine trace.
struct MachineEvent {
  enum class Kind : std::uint8_t {
    kMove,         // `move`
    kToolChange,   // M6: `value` is the tool now in the spindle
    kSpindle,      // S, M3, M4, M5 changed the spindle (see the state)
    kCoolant,      // M7, M8, M9 changed the coolant
    kLengthOffset, // G43, G44, G49, D on Siemens changed the length offset
    kDwell,        // G4
    kStop,         // M0 or M1: `value` is 0 or 1
    kProgramEnd,   // M2 or M30: `value` is 2 or 30
    kLabel,        // a program number or label: `value` is its number
    kCall,         // M98 P or G65 P: `value` is the label called
    kReturnFromCall,  // M99
    kUnmodelled,   // a block the model does not run: `text`
  };
  Kind kind = Kind::kMove;
  std::uint64_t line = 0;  // the block's line, from 1
  double value = 0;
  Move move;
  std::string_view text;  // the block, for kUnmodelled (valid during the call)
};

// Where the model hands its trace.
class MachineSink {
 public:
  virtual ~MachineSink() = default;
  // One step, with the state the machine is in once it is done (a move's
  // modes are those it ran under).
  virtual void OnEvent(const MachineEvent& event, const MachineState& state) = 0;
};

struct ModelOptions {
  bool siemens = false;  // G70/G71 units, SUPA, D selecting the tool's length, ";" comments, %_N_ and $PATH lines
  // The user's statement that length registers follow tool numbers: a tool
  // change in a program without G43 takes H = T, and so does a G43 without H.
  bool lengthOffsetIsToolNumber = false;
  // Modes the program never sets are the control's reset state (G17, G40,
  // G90, G94, G98, G54, as every control here starts) instead of unknown;
  // units, motion, tool and offsets stay unknown.
  bool resetModes = false;
};

class ControllerModel {
 public:
  explicit ControllerModel(MachineSink& sink, ModelOptions options = {});

  // Runs one line (without its terminator), line `number` from 1.
  void Run(std::string_view line, std::uint64_t number);
  // The machine now.
  const MachineState& state() const { return state_; }
  // Forgets everything the program set: the state of a machine not yet known.
  void Forget();
  // Takes `state` as the machine's state.
  void SetState(const MachineState& state) { state_ = state; }
  // Everything the model carries from one block to the next: a model that
  // resumes from it runs the rest of a program as this one would.
  struct Carried {
    MachineState state;
    Known initialZ;

    // Every field the same, numbers to the bit (+0 and -0 differ), the
    // values of unknown numbers too: the two models then run every later
    // block alike. Stricter than the parts' own == (which take numbers
    // within 1e-7 as equal and skip what is not in force).
    bool operator==(const Carried& other) const;
    bool operator!=(const Carried& other) const { return !(*this == other); }
  };
  Carried carried() const { return {state_, initialZ_}; }
  void Resume(const Carried& carried) {
    state_ = carried.state;
    initialZ_ = carried.initialZ;
  }
  const ModelOptions& options() const { return options_; }
  // Takes other options, for a program not yet begun: forgets everything.
  void SetOptions(const ModelOptions& options) {
    options_ = options;
    Forget();
  }

 private:
  void Unmodelled(std::string_view line, std::uint64_t number);
  void Emit(MachineEvent::Kind kind, std::uint64_t number, double value = 0);

  MachineSink& sink_;
  ModelOptions options_;
  MachineState state_;
  GcodeBlock block_;
  std::string scratch_;
  MachineEvent event_;
  Known initialZ_;  // the level a cycle returns to under G98
};

// Plain words for a move's kind ("rapid", "feed", "arc" ...).
const char* MoveKindName(Move::Kind kind);
// A number as the machine's words say it: at most four decimals, trailing
// zeros and a bare point left out ("12", "-0.5", "2.0004", never "-0").
std::string NumberText(double value);
// A position as "X1.5 Y? Z(reference)"; axes never set are left out.
std::string PositionText(const Position& position);

}  // namespace trelvane

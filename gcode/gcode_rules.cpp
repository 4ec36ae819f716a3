#include "gcode/gcode_rules.h"

#include "shop/conversion_refused.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "gcode/program_end.h"
#include "shop/entry.h"
#include "shop/findings.h"
#include "shop/held_template.h"
#include "shop/spindle_block.h"
#include "shop/template_rules.h"
#include "files/file_error.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

using Kind = GcodeHeaderTemplate::Kind;
using Start = GcodeProgramPlan::Start;


// A block as a message quotes it: its first 80 bytes at most.
std::string Quote(std::string_view block) {
  const std::string_view start = QuotedStart(block);
  return "\"" + std::string(start) + (start.size() < block.size() ? "...\"" : "\"");
}

std::string Line(std::uint64_t number, std::string_view block) {
  return "line " + std::to_string(number) + " " + Quote(block);
}

[[noreturn]] void Refuse(const OpenFile& input, const std::string& reason) {
  throw ConversionRefused(input.path(), "convert", reason);
}

// A number the program gives, with the line it stands on.
struct Found {
  std::string text;
  double value = 0;
  std::uint64_t line = 0;

  bool found() const { return line != 0; }
  static Found Of(const GcodeWord& word, std::uint64_t line) { return {std::string(word.number), word.value, line}; }
};

// `number` written whole ("1000.00000" and "1000." give "1000"), as
// written where it has no point; empty where it has a fraction.
std::string WholeNumber(std::string_view number) {
  const std::size_t point = number.find('.');
  if (point == std::string_view::npos) return std::string(number);
  if (number.find_first_not_of('0', point + 1) != std::string_view::npos) return std::string();
  std::string whole(number.substr(0, point));
  if (whole.empty() || whole == "+" || whole == "-") whole += '0';
  return whole;
}

bool IsReturn(const GcodeBlock& block) {
  return block.Has('G', 28) || block.Has('G', 30) || block.Has('G', 53);
}

bool SetsMotion(const GcodeBlock& block, bool siemensUnits) {
  for (const GcodeWord& word : block.words) {
    if (word.letter == 'G' && GroupOf(word.value, siemensUnits) == ModalGroup::kMotion) return true;
  }
  return false;
}

// --- Modes switched on and off -----------------------------------------------

// The modes a program switches on and cancels that the G-code rules keep
// track of beside ModalState: a cancel may go with the start blocks only
// where the mode it cancels is already off, or the converted program would
// run on under the mode the program ended.
enum Switch : std::size_t {
  kRotation, kScaling, kPolar, kCutterCompensation, kLengthOffset, kMacroModal, kSurfaceSpeed, kPolarInterpolation,
  kSwitchCount
};
struct SwitchCodes {
  std::vector<double> on;
  std::vector<double> off;
  const char* name;
};
const SwitchCodes& CodesOf(Switch s) {
  static const SwitchCodes kCodes[kSwitchCount] = {
      {{68, 68.1}, {69}, "coordinate rotation"},
      {{51, 51.1}, {50, 50.1}, "scaling or mirror"},
      {{16}, {15}, "polar coordinates"},
      {{41, 42}, {40}, "cutter compensation"},
      {{43, 44}, {49}, "tool-length offset"},
      {{66}, {67}, "modal macro call"},
      {{96}, {97}, "constant surface speed"},
      {{12.1}, {13.1}, "polar interpolation"},
  };
  return kCodes[s];
}

struct Switches {
  std::array<std::optional<bool>, kSwitchCount> on{};

  void Apply(const GcodeBlock& block) {
    for (const GcodeWord& word : block.words) {
      if (word.letter != 'G' || word.number.empty()) continue;
      for (std::size_t s = 0; s < kSwitchCount; ++s) {
        const SwitchCodes& codes = CodesOf(static_cast<Switch>(s));
        for (double code : codes.on) {
          if (Same(word.value, code)) on[s] = true;
        }
        for (double code : codes.off) {
          if (Same(word.value, code)) on[s] = false;
        }
      }
    }
  }
  // The mode `gCode` cancels, if it is a cancel.
  static std::optional<Switch> Cancelled(double gCode) {
    for (std::size_t s = 0; s < kSwitchCount; ++s) {
      for (double code : CodesOf(static_cast<Switch>(s)).off) {
        if (Same(gCode, code)) return static_cast<Switch>(s);
      }
    }
    return std::nullopt;
  }
};

std::string SwitchText(Switch s, std::optional<bool> on) {
  if (!on) return std::string(CodesOf(s).name) + " unknown";
  return std::string(CodesOf(s).name) + (*on ? " on" : " off");
}

// A subprogram or macro call: the tool goes on in a program the start
// blocks cannot see.
bool CallsSubprogram(const GcodeBlock& block) {
  return block.Has('M', 98) || block.Has('M', 97) || block.Has('G', 65) || block.Has('G', 66);
}

// A block that changes the spindle: a start, a stop or an orientation.
bool SpindleWord(const GcodeWord& word) {
  return SpindleStartDirection(word) != 0 || word.Is('M', 5) || word.Is('M', 19);
}

// --- The program's start, as read -------------------------------------------

// The blocks of a program's start and what they say of its first tool.
struct StartRead {
  std::vector<std::string> blocks;  // lines 1 to end - 1
  std::uint64_t end = 1;            // the line after the start
  std::string endBlock;             // the block there, if one
  std::string endWhat;              // what it is, for messages

  Found tool;            // of the first tool call
  std::uint64_t toolSelectLine = 0;  // a T block of its own the tool call used
  std::uint64_t g43Line = 0;         // the G43 that turns the first tool's length offset on
  Found hRegister;
  // The first Z move under that offset (the G43 block's own Z, or the first
  // one after it): the block the header's tool-length line takes the place of.
  Found offsetHeight;
  std::uint64_t offsetCancelLine = 0;  // a G49 that ends the offset before any Z move under it
  std::uint64_t offsetBeforeToolLine = 0;  // a G43 still in effect from before the first tool call
  Found rapidHeight;  // the first rapid move in Z of the first tool, where the program writes no G43
  std::uint64_t spindleLine = 0;
  int direction = 0;
  Found speed;
  std::uint64_t spindleChangeLine = 0;  // the first block after the spindle start that changes it
};

[[noreturn]] void RefuseAmbiguous(const OpenFile& input, std::uint64_t number, std::string_view block,
                                  const std::string& what) {
  Refuse(input, Line(number, block) + " is ambiguous: it holds " + what +
                    "; the G-code rules take the first tool's values from one of each, and do not guess which");
}

StartRead ReadStart(const OpenFile& input, std::uint64_t endStart, long long lines, bool siemensUnits,
                    const CancelToken& cancel) {
  StartRead r;
  r.endWhat = "the end of the program";
  LineReader reader(input);
  GcodeBlock b;
  ModalState state;
  std::size_t held = 0;
  std::string_view line;
  std::uint64_t n = 0;
  Found lastT;
  Found lastS;
  bool speedPending = false;  // the spindle started before the program gave a speed
  bool offsetOn = false;      // G43 or G44 in effect
  std::uint64_t offsetLine = 0;
  bool zHome = false;         // Z at its machine home (G28, G30, G53 Z0.) and not moved since
  int runningDirection = 0;   // the first tool's spindle: 3, 4, or 0 stopped
  std::optional<double> runningSpeed;
  const auto endsHere = [&](std::string_view block, const char* what) {
    r.end = n;
    r.endBlock = std::string(block);
    r.endWhat = what;
    return r;
  };
  while (n + 1 < endStart && reader.Next(line)) {
    ++n;
    cancel.ThrowIfRequested();
    // Each line costs its bytes and its terminator, so that a start of empty
    // lines is bounded as well as one of long lines.
    held += line.size() + 1;
    if (held > kMaxStartBytes || n > kMaxStartLines) {
      Refuse(input, "no cut in the first " + std::to_string(kMaxStartBytes / 1024) + " KiB or " +
                        std::to_string(kMaxStartLines) + " lines of the program (to " + Line(n, line) +
                        "): the G-code rules read no further for the first tool's start blocks");
    }
    ReadGcodeBlock(line, b);
    if (!b.Readable()) {
      std::string at;
      if (b.unreadableAt != GcodeBlock::kReadable) at = " (at \"" + std::string(line.substr(b.unreadableAt, 8)) + "\")";
      Refuse(input, Line(n, line) + " cannot be read as G-code words" + at +
                        ": it stands among the blocks before the first tool's first cut, and the G-code rules "
                        "do not guess what it does there");
    }
    const bool toolCall = b.Has('M', 6);
    if (toolCall && r.tool.found()) return endsHere(line, "the next tool call");
    if (CallsSubprogram(b)) return endsHere(line, "its first subprogram call");
    ModalState after = state;
    after.Apply(b, siemensUnits);
    const bool ret = IsReturn(b);
    const bool moves = b.HasAnyOf(kAxisLetters) && !ret;
    const std::optional<double> motion = after[ModalGroup::kMotion];
    if (moves && motion && IsCuttingMotion(*motion)) {
      // A feed in X and Y with Z at its machine home cuts nothing: posts
      // write one to bring the tool over the part before it comes down.
      const bool overThePart = zHome && b.Find('Z') == nullptr &&
                               (Same(*motion, 1) || Same(*motion, 2) || Same(*motion, 3));
      if (!overThePart) return endsHere(line, "its first cut");
    }
    r.blocks.emplace_back(line);
    state = after;
    if (const GcodeWord* z = b.Find('Z')) {
      zHome = ret ? b.Has('G', 28) || b.Has('G', 30) || Same(z->value, 0) : false;
    }

    if (toolCall) {
      if (b.Count('T') > 1) RefuseAmbiguous(input, n, line, "two tool numbers");
      if (const GcodeWord* t = b.Find('T')) {
        r.tool = Found::Of(*t, n);
      } else if (lastT.found()) {
        r.tool = lastT;
        r.toolSelectLine = lastT.line;
      } else {
        Refuse(input, Line(n, line) + " changes the tool (M6) without a tool number, and no T word comes before it");
      }
      if (Same(r.tool.value, 0)) {
        Refuse(input, Line(n, line) + " calls tool 0, which is no tool, as the program's first tool: the header "
                          "would call it and take its length and speed");
      }
      r.tool.line = n;
      // What came before the first tool call belongs to no tool.
      r.g43Line = 0;
      r.hRegister = r.offsetHeight = r.rapidHeight = Found();
      r.spindleLine = 0;
      r.direction = 0;
      r.speed = Found();
      speedPending = false;
    }
    if (const GcodeWord* t = b.Find('T')) lastT = Found::Of(*t, n);

    const GcodeWord* s = b.Find('S');
    if (s != nullptr && b.Count('S') > 1) RefuseAmbiguous(input, n, line, "two spindle speeds");
    const SpindleStarts starts = SpindleStartsOf(b);
    const bool startsSpindle = starts.Any();
    if (r.spindleLine == 0 && startsSpindle) {
      if (starts.clockwise && starts.counterClockwise) {
        RefuseAmbiguous(input, n, line, "both spindle directions (M3 and M4)");
      }
      r.spindleLine = n;
      r.direction = starts.clockwise ? 3 : 4;
      runningDirection = r.direction;
      if (s != nullptr) {
        r.speed = Found::Of(*s, n);
      } else if (lastS.found()) {
        r.speed = lastS;
      } else {
        speedPending = true;
      }
      if (r.speed.found()) runningSpeed = r.speed.value;
    } else if (s != nullptr && speedPending) {
      r.speed = Found::Of(*s, n);
      runningSpeed = s->value;
      speedPending = false;
    } else if (r.spindleLine != 0 && r.spindleChangeLine == 0) {
      // After the first tool's spindle start: another direction, a stop or
      // another speed changes what it turns with.
      bool changes = s != nullptr && !(runningSpeed && Same(*runningSpeed, s->value));
      for (const GcodeWord& word : b.words) {
        if (SpindleWord(word) && !word.Is('M', runningDirection)) changes = true;
      }
      if (changes) r.spindleChangeLine = n;
    }
    if (s != nullptr) lastS = Found::Of(*s, n);

    // The first tool's length offset: where it is turned on, its register,
    // and the first Z move under it.
    const bool g43 = b.Has('G', 43) || b.Has('G', 44);
    if (g43 && r.tool.found() && r.g43Line == 0) {
      if (b.Has('G', 44)) {
        Refuse(input, Line(n, line) + " turns on a negative tool-length offset (G44); the header's tool-length "
                          "line turns on G43, and the G-code rules do not change the one into the other");
      }
      if (b.Count('H') > 1) RefuseAmbiguous(input, n, line, "two H registers");
      r.g43Line = n;
      if (const GcodeWord* h = b.Find('H')) {
        r.hRegister = Found::Of(*h, n);
        if (Same(h->value, 0)) {
          Refuse(input, Line(n, line) + " turns on the first tool's length offset with H0, which is no length "
                            "register: the header would write it as the tool's H register");
        }
      }
    }
    if (g43) {
      offsetOn = true;
      offsetLine = n;
    }
    if (b.Has('G', 49) && offsetOn) {
      offsetOn = false;
      if (r.g43Line != 0 && !r.offsetHeight.found() && r.offsetCancelLine == 0) r.offsetCancelLine = n;
    }
    const GcodeWord* z = b.Find('Z');
    if (z != nullptr && !ret && b.Count('Z') > 1) RefuseAmbiguous(input, n, line, "two Z words");
    if (z != nullptr && !ret && r.tool.found()) {
      if (offsetOn && r.g43Line != 0 && !r.offsetHeight.found()) r.offsetHeight = Found::Of(*z, n);
      if (offsetOn && r.g43Line == 0 && r.offsetBeforeToolLine == 0) r.offsetBeforeToolLine = offsetLine;
      if (!r.rapidHeight.found() && motion && Same(*motion, 0)) r.rapidHeight = Found::Of(*z, n);
    }
  }
  r.end = n + 1;
  if (r.end == endStart && static_cast<long long>(endStart) <= lines) {
    r.endWhat = "its end blocks (from line " + std::to_string(endStart) + ")";
  }
  return r;
}

// --- Which start blocks go ------------------------------------------------------

// Decides, word by word, whether a block of the start says only what the
// header says or what may go unsaid (a cancel, a return home, a mode the
// header sets alike); such a block is dropped, any other kept.
class StartBlocks {
 public:
  StartBlocks(const GcodeHeaderTemplate& header, const StartRead& read, const FirstTool& tool)
      : header_(header),
        read_(read),
        tool_(tool),
        callsTool_(header.First(Kind::kToolCall) != nullptr),
        saysToolLength_(header.First(Kind::kToolLength) != nullptr),
        saysSpindle_(header.First(Kind::kSpindle) != nullptr) {}

  // True when block `n` may be dropped, with `out` and `outSwitches` the
  // modes in effect where the converted program would have run it.
  bool Droppable(const GcodeBlock& b, std::uint64_t n, const ModalState& out, const Switches& outSwitches) const {
    if (b.tapeMark || b.programNumber) return true;
    if (b.words.empty()) return false;  // an empty line or a comment stays
    for (const GcodeWord& word : b.words) {
      if (!WordDroppable(word, b, n, out, outSwitches)) return false;
    }
    return true;
  }

 private:
  bool WordDroppable(const GcodeWord& w, const GcodeBlock& b, std::uint64_t n, const ModalState& out,
                     const Switches& outSwitches) const {
    // A return home in Z before the tool comes down says what the header's
    // own return says; one in another axis puts the tool where the program
    // goes on from, and one after the tool-length block moves the tool.
    const bool ret = IsReturn(b) && !b.HasAnyOf("XYABCUVW") &&
                     (!saysToolLength_ || tool_.toolLengthLine == 0 || n < tool_.toolLengthLine);
    const bool toolLength = saysToolLength_ && n == tool_.toolLengthLine;
    const bool g43 = saysToolLength_ && n == read_.g43Line;
    const bool siemens = header_.siemensUnits();
    switch (w.letter) {
      case 'G': {
        const double g = w.value;
        if (Same(g, 28) || Same(g, 30) || Same(g, 53)) return true;
        if (Same(g, 43)) return g43;
        // A cancel goes only where what it cancels is already off.
        if (const std::optional<Switch> cancelled = Switches::Cancelled(g)) {
          return outSwitches.on[*cancelled] == false;
        }
        if (Same(g, 80)) {
          const std::optional<double> motion = out[ModalGroup::kMotion];
          return !(motion && IsCuttingMotion(*motion) && !Same(*motion, 1) && !Same(*motion, 2) && !Same(*motion, 3));
        }
        const std::optional<ModalGroup> group = GroupOf(g, siemens);
        if (!group) return false;
        if (*group == ModalGroup::kMotion) return Same(g, 0) && (ret || toolLength || g43);
        if (*group == ModalGroup::kDistance && Same(g, 91)) return ret;
        const double value = *group == ModalGroup::kUnits ? NormalisedUnits(g) : g;
        return out[*group] && Same(*out[*group], value);
      }
      case 'M':
        if (w.Is('M', 6)) return callsTool_ && n == tool_.toolCallLine;
        if (SpindleStartDirection(w) != 0) return saysSpindle_ && n == tool_.spindleLine;
        if (w.Is('M', 5) || w.Is('M', 9)) return tool_.spindleLine == 0 || n < tool_.spindleLine;
        if (w.Is('M', 7) || w.Is('M', 8)) return header_.SaysM(w.value);
        return false;
      case 'T':
        if (Same(w.value, 0)) return true;  // no tool
        return callsTool_ && (n == tool_.toolCallLine || n == read_.toolSelectLine) && Same(w.value, read_.tool.value);
      case 'S':
        return saysSpindle_ && n == read_.speed.line && Same(w.value, read_.speed.value);
      case 'H':
        return Same(w.value, 0) || g43;
      case 'D':
        return Same(w.value, 0);
      case 'Z':
        return ret || toolLength;
      default:
        return ret && kAxisLetters.find(w.letter) != std::string_view::npos;
    }
  }

  const GcodeHeaderTemplate& header_;
  const StartRead& read_;
  const FirstTool& tool_;
  bool callsTool_;
  bool saysToolLength_;
  bool saysSpindle_;
};

// Refuses a block that would run under other modes after the header than it
// runs under in the program.
void CheckModes(const OpenFile& input, std::uint64_t n, std::string_view block, const std::array<bool, kModalGroups>& relied,
                const ModalState& program, const ModalState& converted, const char* where) {
  for (std::size_t g = 0; g < kModalGroups; ++g) {
    if (!relied[g] || !program.value[g]) continue;
    const bool same = converted.value[g] && Same(*converted.value[g], *program.value[g]);
    if (same) continue;
    const auto group = static_cast<ModalGroup>(g);
    Refuse(input, Line(n, block) + where + " would run under " + ModeText(group, converted.value[g]) +
                      " in the converted program, where the program runs it under " +
                      ModeText(group, program.value[g]) +
                      ": the header's lines and the start blocks it replaces leave another " +
                      ModalGroupName(group) + " in effect; the G-code rules do not move a block into other modes");
  }
}

// Takes `converted` over the header's lines from its first tool-length line
// on, which run after the program's start blocks written before that line:
// a plain line among them that moves or feeds must find the modes its
// template gives it ("G0 Z100." in millimetres, not in the program's inches).
void PassHeaderFromToolLengthLine(const OpenFile& input, const GcodeHeaderTemplate& header, ModalState& converted) {
  const bool siemens = header.siemensUnits();
  const GcodeHeaderTemplate::Line* toolLengthLine = header.First(Kind::kToolLength);
  ModalState templateAlone;
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    templateAlone.Apply(line.block, siemens);
    if (line.number == toolLengthLine->number) break;
  }
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    if (line.number < toolLengthLine->number) continue;
    if (line.kind == Kind::kPlain || line.kind == Kind::kToolCall) {
      ModalState motionOf = templateAlone;
      motionOf.Apply(line.block, siemens);
      const std::array<bool, kModalGroups> uses = GroupsReliedOn(line.block, motionOf[ModalGroup::kMotion], siemens);
      for (std::size_t g = 0; g < kModalGroups; ++g) {
        const auto group = static_cast<ModalGroup>(g);
        if (!uses[g] || !templateAlone.value[g] || group == ModalGroup::kMotion) continue;
        if (converted.value[g] && Same(*converted.value[g], *templateAlone.value[g])) continue;
        Refuse(input, "the header template's line " + std::to_string(line.number) + " " + Quote(line.text) +
                          " would run under " + ModeText(group, converted.value[g]) +
                          ", left in effect by the program's start blocks written before the header's tool-length "
                          "line, instead of the template's " +
                          ModeText(group, templateAlone.value[g]));
      }
    }
    if (line.number != toolLengthLine->number) templateAlone.Apply(line.block, siemens);
    converted.Apply(line.block, siemens);
  }
}

// --- The end blocks -------------------------------------------------------------

struct EndFound {
  std::uint64_t first = 1;
  std::vector<bool> dropped;
  // The last block before the end blocks, where it ends a subprogram (M99).
  std::uint64_t subprogramEndLine = 0;
  std::string subprogramEnd;
};

// The program's end: the trailing blocks that stop, return home and end it,
// and the comments and empty lines among them, found in a window at the
// program's tail that grows while every block in it is one of them.
EndFound FindEnd(const OpenFile& input, std::uint64_t bytes, long long lines, const CancelToken& cancel) {
  EndFound end;
  end.first = static_cast<std::uint64_t>(lines) + 1;
  if (lines <= 0) return end;
  constexpr std::uint64_t kFirstWindow = 64 * 1024;
  constexpr std::uint64_t kLastWindow = 1024 * 1024;
  GcodeBlock b;
  for (std::uint64_t window = kFirstWindow;; window *= 4) {
    cancel.ThrowIfRequested();
    // The same read of the tail as the check of the program's end; where no
    // line starts in the window, it holds no whole block to judge yet.
    const ProgramTail read = ReadProgramTail(input, bytes, lines, window);
    std::vector<std::string_view> tail;
    if (!read.lastLineOnly) ForEachLineOf(read.bytes, [&tail](std::string_view l) { tail.push_back(l); });
    const std::uint64_t firstNumber = static_cast<std::uint64_t>(lines) + 1 - tail.size();
    std::size_t i = tail.size();
    std::vector<bool> dropped(tail.size(), false);
    while (i > 0) {
      ReadGcodeBlock(tail[i - 1], b);
      if (IsGcodeEndBlock(b)) {
        dropped[i - 1] = true;
      } else if (!(b.Readable() && (b.Blank() || b.CommentOnly()))) {
        break;
      }
      --i;
    }
    if (i > 0 || read.wholeProgram || window >= kLastWindow) {
      // Where the window ran out first, the blocks before it stay: at worst
      // a spindle stop or a return home more before the footer's own.
      end.first = firstNumber + i;
      if (i > 0) {
        ReadGcodeBlock(tail[i - 1], b);
        if (b.Has('M', 99)) {
          end.subprogramEndLine = end.first - 1;
          end.subprogramEnd = std::string(tail[i - 1]);
        }
      }
      end.dropped.assign(dropped.begin() + static_cast<std::ptrdiff_t>(i), dropped.end());
      return end;
    }
  }
}

// --- Filling the template -------------------------------------------------------

// `line` with the numbers of some of its words replaced.
struct Replacement {
  const GcodeWord* word;
  std::string number;
};
std::string Filled(std::string_view line, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.word->numberAt < b.word->numberAt; });
  std::string out;
  std::size_t at = 0;
  for (const Replacement& r : replacements) {
    out.append(line.substr(at, r.word->numberAt - at)).append(r.number);
    at = r.word->numberEnd;
  }
  out.append(line.substr(at));
  return out;
}

// The template's M3 or M4 number turned to `direction`, its digits kept: "03" gives "04".
std::string DirectionNumber(std::string_view templateNumber, int direction) {
  std::string number(templateNumber);
  const std::size_t last = number.find_last_of("0123456789");
  if (number.empty() || last == std::string::npos) return std::to_string(direction);
  number[last] = static_cast<char>('0' + direction);
  return number;
}

}  // namespace

// --- GcodeHeaderTemplate --------------------------------------------------------

GcodeHeaderTemplate::GcodeHeaderTemplate(ControllerFormat format, std::string_view bytes,
                                         const std::filesystem::path& path)
    : lines_(ReadHeaderTemplate(format, bytes)), siemensUnits_(RulesOf(format).siemensUnits) {
  for (const Line& line : lines_) {
    if (line.FillableByGcodeRules()) continue;
    throw ConversionRefused(path, "use",
                            "its " + std::string(line.RoleName()) + " line " + std::to_string(line.number) + " " +
                                Quote(line.text) + " has no " + std::string(line.lacks) +
                                " for the G-code rules to fill");
  }
}

const GcodeHeaderTemplate::Line* GcodeHeaderTemplate::First(Kind kind) const {
  for (const Line& line : lines_) {
    if (line.kind == kind) return &line;
  }
  return nullptr;
}

bool GcodeHeaderTemplate::ToolLengthNeedsH() const {
  for (const Line& line : lines_) {
    if (line.kind == Kind::kToolLength && line.block.Find('H') != nullptr) return true;
  }
  return false;
}

bool GcodeHeaderTemplate::SaysM(double code) const {
  for (const Line& line : lines_) {
    if (line.kind == Kind::kPlain && line.block.Has('M', code)) return true;
  }
  return false;
}

// --- Planning ---------------------------------------------------------------------

bool IsGcodeEndBlock(const GcodeBlock& block) {
  if (block.tapeMark) return true;
  if (!block.Readable() || block.programNumber || block.words.empty()) return false;
  const bool ret = IsReturn(block);
  for (const GcodeWord& w : block.words) {
    bool end = false;
    switch (w.letter) {
      case 'M':
        end = w.Is('M', 5) || w.Is('M', 9) || w.Is('M', 30) || w.Is('M', 2);
        break;
      case 'G':
        end = w.Is('G', 28) || w.Is('G', 30) || w.Is('G', 53) || w.Is('G', 49) || w.Is('G', 90) ||
              w.Is('G', 91) || (w.Is('G', 0) && ret);
        break;
      case 'H':
        end = w.Is('H', 0);
        break;
      default:
        end = ret && kAxisLetters.find(w.letter) != std::string_view::npos;
    }
    if (!end) return false;
  }
  return true;
}

GcodeProgramPlan PlanGcodeProgram(const GcodeHeaderTemplate& header, const OpenFile& input, std::uint64_t bytes,
                                  long long lines, LengthOffset lengthOffset, const CancelToken& cancel) {
  GcodeProgramPlan plan;
  EndFound end = FindEnd(input, bytes, lines, cancel);
  plan.endStart = end.first;
  plan.endDropped = std::move(end.dropped);
  if (end.subprogramEndLine != 0) {
    // The footer goes at the end of the file, after the subprogram: it would
    // never run, and the main program's own end would stay in the body.
    Refuse(input, Line(end.subprogramEndLine, end.subprogramEnd) +
                      " ends a subprogram at the end of the file: the footer would stand after it, where no block "
                      "of the main program runs; the G-code rules convert no program that holds its subprograms "
                      "after its end (keep them in the controller as programs of their own)");
  }

  const bool siemens = header.siemensUnits();
  const StartRead read = ReadStart(input, plan.endStart, lines, siemens, cancel);
  plan.startEnd = read.end;
  FirstTool& tool = plan.tool;
  tool.tool = read.tool.text;
  tool.toolCallLine = read.tool.line;
  // Where the program writes no G43, the user may say its length registers
  // follow the tool numbers: its first rapid move in Z then brings the tool
  // down under H = T.
  const bool hByToolNumber = lengthOffset == LengthOffset::kToolNumber;
  const bool offsetByToolNumber = hByToolNumber && read.g43Line == 0;
  tool.lengthFromToolNumber = hByToolNumber && (read.g43Line == 0 || read.hRegister.text.empty());
  if (read.offsetHeight.found()) {
    tool.height = read.offsetHeight.text;
    tool.toolLengthLine = read.offsetHeight.line;
  } else if (offsetByToolNumber && read.rapidHeight.found()) {
    tool.height = read.rapidHeight.text;
    tool.toolLengthLine = read.rapidHeight.line;
  }
  tool.hRegister = read.hRegister.text;
  if (tool.hRegister.empty() && hByToolNumber) tool.hRegister = WholeNumber(read.tool.text);
  tool.speed = read.speed.text;
  tool.direction = read.direction;
  tool.spindleLine = read.spindleLine;

  // What the header needs and the program does not say.
  const std::string before =
      read.endBlock.empty() ? " before " + read.endWhat
                            : " before " + read.endWhat + " at " + Line(read.end, read.endBlock);
  const std::string toolName = tool.tool.empty() ? std::string("the first tool") : "tool " + tool.tool;
  const std::string calledAt =
      tool.toolCallLine == 0 ? std::string() : " (called at line " + std::to_string(tool.toolCallLine) + ")";
  const auto needs = [&](Kind kind) {
    const GcodeHeaderTemplate::Line* line = header.First(kind);
    return "; the header's line " + Quote(line->text) + " needs it";
  };
  const auto blockAt = [&read](std::uint64_t n) { return Line(n, read.blocks[n - 1]); };
  if (header.First(Kind::kToolCall) != nullptr && tool.toolCallLine == 0) {
    Refuse(input, "no tool call (a T word with M6)" + before + needs(Kind::kToolCall));
  }
  const GcodeHeaderTemplate::Line* toolLengthLine = header.First(Kind::kToolLength);
  if (toolLengthLine != nullptr) {
    if (read.offsetBeforeToolLine != 0) {
      Refuse(input, "the tool-length offset turned on at " + blockAt(read.offsetBeforeToolLine) +
                        ", before the first tool call, is still in effect where " + toolName + calledAt +
                        " moves in Z: the G-code rules do not guess whose length it is");
    }
    if (read.offsetCancelLine != 0) {
      Refuse(input, toolName + "'s length offset, turned on at " + blockAt(read.g43Line) + ", is cancelled at " +
                        blockAt(read.offsetCancelLine) + " before any move in Z under it" +
                        needs(Kind::kToolLength) + " to bring the tool down under that offset");
    }
    if (read.g43Line == 0 && !hByToolNumber) {
      Refuse(input, "no tool-length offset (G43) for " + toolName + calledAt + before +
                        ": the header's tool-length line " + Quote(toolLengthLine->text) +
                        " turns one on, and every move in Z would then run under a length offset the program "
                        "never sets; where the shop's length registers follow the tool numbers, say so with "
                        "--length-offset tool-number (\"H register = tool number where the program has none\")");
    }
    if (tool.toolLengthLine == 0) {
      const std::string how = read.g43Line != 0
                                  ? ": no move in Z under its G43 block at " + blockAt(read.g43Line)
                                  : ": no rapid move in Z";
      Refuse(input, "no height for " + toolName + calledAt + how + before + needs(Kind::kToolLength));
    }
    if (header.ToolLengthNeedsH() && tool.hRegister.empty()) {
      Refuse(input, "no H register for " + toolName + calledAt + ": its G43 block at " + blockAt(read.g43Line) +
                        " names none" + needs(Kind::kToolLength) +
                        " (or --length-offset tool-number, where the H register is the tool number)");
    }
  }
  const GcodeHeaderTemplate::Line* spindleLine = header.First(Kind::kSpindle);
  if (spindleLine != nullptr) {
    if (tool.spindleLine == 0) {
      Refuse(input, "no spindle start (M3 or M4) for " + toolName + calledAt + before + needs(Kind::kSpindle) +
                        ", and would otherwise start the spindle where the program never does");
    }
    if (tool.speed.empty()) {
      Refuse(input, "no spindle speed for " + toolName + calledAt + ": its spindle start at " +
                        blockAt(tool.spindleLine) + " has no S word, and none comes" + before + needs(Kind::kSpindle));
    }
    // Most controls refuse a speed with a fraction; the header writes it whole.
    const std::string whole = WholeNumber(tool.speed);
    if (whole.empty()) {
      Refuse(input, "the spindle speed S" + tool.speed + " of " + toolName + " at " + blockAt(read.speed.line) +
                        " is not a whole number of revolutions; the header's line " + Quote(spindleLine->text) +
                        " writes the speed whole, and the G-code rules do not round it");
    }
    tool.speed = whole;
    if (toolLengthLine != nullptr && spindleLine->number > toolLengthLine->number && read.spindleChangeLine != 0 &&
        read.spindleChangeLine <= tool.toolLengthLine) {
      Refuse(input, blockAt(read.spindleChangeLine) + " changes the spindle after its start at " +
                        blockAt(tool.spindleLine) + " and before the first tool's tool-length block at line " +
                        std::to_string(tool.toolLengthLine) + "; the header's spindle line " +
                        Quote(spindleLine->text) + " comes after its tool-length line and would undo that change");
    }
  }

  // Block by block: dropped or kept, and the modes each kept block runs
  // under here and in the program.
  const StartBlocks blocks(header, read, tool);
  ModalState program;
  ModalState converted;
  Switches programSwitches;
  Switches convertedSwitches;
  // The header's lines before its tool-length line. On Siemens a tool
  // offset (D) other than D0 holds the tool's length as well.
  const auto applyHeaderLine = [siemens](const GcodeHeaderTemplate::Line& line, ModalState& modes,
                                         Switches& switches) {
    modes.Apply(line.block, siemens);
    switches.Apply(line.block);
    if (siemens) {
      if (const GcodeWord* d = line.block.Find('D')) switches.on[kLengthOffset] = !d->number.empty() && !Same(d->value, 0);
    }
  };
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    if (toolLengthLine != nullptr && line.number >= toolLengthLine->number) break;
    applyHeaderLine(line, converted, convertedSwitches);
  }
  plan.start.assign(read.blocks.size(), Start::kDropped);
  GcodeBlock b;
  for (std::uint64_t n = 1; n < read.end; ++n) {
    const std::string& text = read.blocks[n - 1];
    ReadGcodeBlock(text, b);
    const bool isToolLength = toolLengthLine != nullptr && n == tool.toolLengthLine;
    const bool beforeToolLength = toolLengthLine != nullptr && n <= tool.toolLengthLine;
    if (!blocks.Droppable(b, n, converted, convertedSwitches)) {
      if (isToolLength) {
        Refuse(input, Line(n, text) + " is the first move in Z of " + toolName + " under its length offset, and "
                          "it says more than the header's tool-length line " + Quote(toolLengthLine->text) +
                          " that takes its place (a move in another axis, a feed or another mode): the G-code rules "
                          "do not split a block");
      }
      if (beforeToolLength && b.Find('Z') != nullptr && !IsReturn(b) && convertedSwitches.on[kLengthOffset] != false) {
        Refuse(input, Line(n, text) + " moves in Z without a tool-length offset, and would run before the "
                          "header's tool-length line under " + SwitchText(kLengthOffset, convertedSwitches.on[kLengthOffset]) +
                          " as the header leaves it");
      }
      ModalState motionOf = program;
      motionOf.Apply(b, siemens);
      CheckModes(input, n, text, GroupsReliedOn(b, motionOf[ModalGroup::kMotion], siemens), program, converted, "");
      converted.Apply(b, siemens);
      convertedSwitches.Apply(b);
      plan.start[n - 1] = beforeToolLength ? Start::kBeforeToolLength : Start::kBody;
      if (beforeToolLength) plan.beforeToolLength.push_back(text);
    }
    program.Apply(b, siemens);
    programSwitches.Apply(b);
    if (isToolLength) {
      // The header's tool-length line stands for this block: its height
      // must mean there what it means here, and it must move as this block.
      std::array<bool, kModalGroups> relied{};
      for (ModalGroup g : {ModalGroup::kDistance, ModalGroup::kUnits, ModalGroup::kWorkOffset}) {
        relied[static_cast<std::size_t>(g)] = true;
      }
      CheckModes(input, n, text, relied, program, converted, ", the first tool's tool-length block,");
      const std::optional<double> motion = program[ModalGroup::kMotion];
      if (motion && !SetsMotion(toolLengthLine->block, siemens) &&
          !(converted[ModalGroup::kMotion] && Same(*converted[ModalGroup::kMotion], *motion))) {
        // Only a rapid move in Z can be the tool-length block: every other
        // motion cuts. The header's line says G0 itself where the blocks
        // before it leave another motion, or none, in effect.
        plan.toolLengthMotion = "G0";
        converted.value[static_cast<std::size_t>(ModalGroup::kMotion)] = 0.0;
      }
      if (offsetByToolNumber) programSwitches.on[kLengthOffset] = true;
      PassHeaderFromToolLengthLine(input, header, converted);
      ModalState modesAlreadyPassed;
      for (const GcodeHeaderTemplate::Line& line : header.lines()) {
        if (line.number >= toolLengthLine->number) applyHeaderLine(line, modesAlreadyPassed, convertedSwitches);
      }
      convertedSwitches.on[kLengthOffset] = true;
    }
  }
  // The blocks from the first cut on are copied as they stand: every mode
  // the program has set must be in effect there as in the program.
  if (read.end < plan.endStart && !read.endBlock.empty()) {
    ReadGcodeBlock(read.endBlock, b);
    std::array<bool, kModalGroups> relied;
    relied.fill(true);
    // A mode the block sets itself ("G90 G1 Z-1.") is the one it runs under.
    for (const GcodeWord& word : b.words) {
      if (word.letter != 'G') continue;
      if (const std::optional<ModalGroup> group = GroupOf(word.value, siemens)) {
        relied[static_cast<std::size_t>(*group)] = false;
      }
    }
    CheckModes(input, read.end, read.endBlock, relied, program, converted, ", where the body goes on as written,");
    for (std::size_t s = 0; s < kSwitchCount; ++s) {
      const auto which = static_cast<Switch>(s);
      if (!programSwitches.on[s] || convertedSwitches.on[s] == programSwitches.on[s]) continue;
      Refuse(input, Line(read.end, read.endBlock) + ", where the body goes on as written, would run with " +
                        SwitchText(which, convertedSwitches.on[s]) + " in the converted program, where the program "
                        "runs it with " + SwitchText(which, programSwitches.on[s]) +
                        ": the header's lines and the start blocks it replaces leave it otherwise");
    }
  }
  return plan;
}

void WriteGcodeHeader(const GcodeHeaderTemplate& header, const GcodeProgramPlan& plan, std::string_view entryName,
                      std::string_view modelName, LineWriter& output) {
  const FirstTool& tool = plan.tool;
  bool startBlocksWritten = false;
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    const GcodeBlock& b = line.block;
    switch (line.kind) {
      case Kind::kPlain:
        output.WriteLine(line.text);
        break;
      case Kind::kProgramNumber:
        output.WriteLine(ProgramNumberLine(line.text, entryName, modelName));
        break;
      case Kind::kToolCall:
        output.WriteLine(Filled(line.text, {{b.Find('T'), tool.tool}}));
        break;
      case Kind::kToolLength: {
        if (!startBlocksWritten) {
          for (const std::string& kept : plan.beforeToolLength) output.WriteLine(kept);
          startBlocksWritten = true;
        }
        std::vector<Replacement> fill = {{b.Find('Z'), tool.height}};
        if (const GcodeWord* h = b.Find('H')) fill.push_back({h, tool.hRegister});
        if (plan.toolLengthMotion.empty()) {
          output.WriteLine(Filled(line.text, fill));
        } else {
          output.WriteLine(plan.toolLengthMotion, " ", Filled(line.text, fill));
        }
        break;
      }
      case Kind::kSpindle: {
        const GcodeWord* m = FirstSpindleStart(b);
        output.WriteLine(
            Filled(line.text, {{b.Find('S'), tool.speed}, {m, DirectionNumber(m->number, tool.direction)}}));
        break;
      }
    }
  }
}

std::vector<std::pair<std::uint64_t, std::string>> GcodeFilledLines(ControllerFormat format,
                                                                   std::string_view headerTemplate) {
  std::vector<std::pair<std::uint64_t, std::string>> filled;
  bool firstToolLength = true;
  for (const HeaderLine& line : ReadHeaderTemplate(format, headerTemplate)) {
    const GcodeBlock& b = line.block;
    std::string note;
    switch (line.kind) {
      case Kind::kPlain:
        break;
      case Kind::kProgramNumber:
        note = "Program-number line: written with the converted program's name (and the model name) in a comment, "
               "under both rule sets";
        break;
      case Kind::kToolLength:
        if (!line.FillableByGcodeRules()) {
          note = "G-code rules: this tool-length line has no Z word to take the height, so they refuse every program "
                 "until it has one";
          break;
        }
        note = "G-code rules: this line takes the place of the first move in Z under the first tool's length "
               "offset (its G43 block's Z, or the first Z after that block), and Z takes that height";
        if (b.Find('H') != nullptr) {
          note += ", H its H register (with \"H register = tool number where the program has none\": the tool "
                  "number where the program writes no G43 or no H, the height then its first rapid Z)";
        }
        note += "; a program that writes no G43 is refused unless that box is ticked";
        if (firstToolLength) {
          note += "; the program's own blocks from before its tool-length block that the header does not say "
                  "(positioning moves, comments, a unit or work offset of its own) come just before this line";
        }
        firstToolLength = false;
        break;
      case Kind::kSpindle:
        if (line.marker == MarkerKind::None) {
          // A fixed spindle line: the text rules copy it.
          note = "G-code rules: this fixed spindle line (copied as it stands by the text rules) takes the first "
                 "tool's speed, whole, and its direction, so the tool never turns at the template's speed; a "
                 "program that starts no spindle for its first tool (a probe) is refused";
        } else if (!line.FillableByGcodeRules()) {
          note = "G-code rules: this spindle line needs an S word and M03 or M04, so they refuse every program "
                 "until it has them";
        } else {
          note = "G-code rules: S takes the first tool's speed, whole (a speed with a fraction is refused), and M03 "
                 "becomes M04 where the program starts the spindle counter-clockwise; a program with no spindle "
                 "start for its first tool, or one that changes the spindle before its tool-length block where this "
                 "line comes after the tool-length line, is refused";
        }
        break;
      case Kind::kToolCall:
        note = "G-code rules: the T word calls the program's first tool (\"T5 M6\" in the program gives T5 here)";
        break;
    }
    if (!note.empty()) filled.emplace_back(line.number, std::move(note));
  }
  return filled;
}

}  // namespace trelvane

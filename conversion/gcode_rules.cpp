#include "conversion/gcode_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "shop/entry.h"
#include "shop/held_template.h"
#include "shop/template_rules.h"
#include "files/file_error.h"
#include "files/line_reader.h"
#include "files/platform.h"

namespace trelvane {
namespace {

using Kind = GcodeHeaderTemplate::Kind;
using Start = GcodeProgramPlan::Start;

// Word values are compared with a tolerance, so "G50.1" in a block matches 50.1 here and in the
// lists below.
bool Same(double a, double b) { return std::fabs(a - b) < 1e-6; }

// A block as a message quotes it: its first 80 bytes at most.
std::string Quote(std::string_view block) {
  constexpr std::size_t kMaxQuoted = 80;
  // An 80-byte block is quoted whole; an 81-byte block gives its first 80 bytes followed by "...".
  if (block.size() <= kMaxQuoted) return "\"" + std::string(block) + "\"";
  return "\"" + std::string(block.substr(0, kMaxQuoted)) + "...\"";
}

std::string Line(std::uint64_t number, std::string_view block) {
  return "line " + std::to_string(number) + " " + Quote(block);
}

// Every refusal in this file happens while planning, before WriteGcodeHeader has written anything,
// which is why the message can say nothing was written.
[[noreturn]] void Refuse(const OpenFile& input, const std::string& reason) {
  throw FileError(input.path(), "convert", reason + "; nothing was written");
}

// A number the program gives, with the line it stands on.
struct Found {
  // The number exactly as the program wrote it ("5." stays "5."), so the header receives the
  // program's own digits rather than a reformatted double.
  std::string text;
  double value = 0;
  std::uint64_t line = 0;

  bool found() const { return line != 0; }
  static Found Of(const GcodeWord& word, std::uint64_t line) { return {std::string(word.number), word.value, line}; }
};

// Blocks that go home or to machine coordinates: their axis words are not heights or cuts, so the
// start and end logic treats them apart.
bool IsReturn(const GcodeBlock& block) {
  return block.Has('G', 28) || block.Has('G', 30) || block.Has('G', 53);
}

// True when the block itself sets a motion mode, for example "G1 X5", rather than relying on the
// motion mode left by an earlier block.
bool SetsMotion(const GcodeBlock& block, bool siemensUnits) {
  for (const GcodeWord& word : block.words) {
    if (word.letter == 'G' && GroupOf(word.value, siemensUnits) == ModalGroup::kMotion) return true;
  }
  return false;
}

// --- The program's start, as read -------------------------------------------

// The blocks of a program's start and what they say of its first tool.
struct StartRead {
  // Index i holds line i + 1, so read.blocks[n - 1] is the text of line n.
  std::vector<std::string> blocks;  // lines 1 to end - 1
  std::uint64_t end = 1;            // the line after the start
  std::string endBlock;             // the block there, if one
  std::string endWhat;              // what it is, for messages

  Found tool;            // of the first tool call
  std::uint64_t toolSelectLine = 0;  // a T block of its own the tool call used
  std::uint64_t g43Line = 0;
  Found g43Height;
  Found rapidHeight;
  Found hRegister;
  std::uint64_t spindleLine = 0;
  // 3 or 4 as the program started the spindle, or 0 while no M3/M4 has been seen.
  int direction = 0;
  Found speed;
};

[[noreturn]] void RefuseAmbiguous(const OpenFile& input, std::uint64_t number, std::string_view block,
                                  const std::string& what) {
  Refuse(input, Line(number, block) + " is ambiguous: it holds " + what +
                    "; the G-code rules take the first tool's values from one of each, and do not guess which");
}

// Reads lines from 1 to endStart - 1, so the start never reaches the end blocks. It stops at the
// first block that moves under a cutting motion mode, or at a second M6 once a tool has been
// found. Every block read before that stop is kept in r.blocks and applied to the modal state; the
// block that ends the start is neither. The function refuses unreadable blocks, a start longer
// than kMaxStartBytes, and blocks that hold two of a value the header would take.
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
  while (n + 1 < endStart && reader.Next(line)) {
    ++n;
    cancel.ThrowIfRequested();
    ReadGcodeBlock(line, b);
    if (!b.Readable()) {
      std::string at;
      // Up to 8 bytes from the point where reading failed are quoted; substr clips the quote at
      // the end of the line.
      if (b.unreadableAt != GcodeBlock::kReadable) at = " (at \"" + std::string(line.substr(b.unreadableAt, 8)) + "\")";
      Refuse(input, Line(n, line) + " cannot be read as G-code words" + at +
                        ": it stands among the blocks before the first tool's first cut, and the G-code rules "
                        "do not guess what it does there");
    }
    const bool toolCall = b.Has('M', 6);
    // The first M6 is part of the start; only a later one, with the tool already found, ends it.
    if (toolCall && r.tool.found()) {
      r.end = n;
      r.endBlock = std::string(line);
      r.endWhat = "the next tool call";
      return r;
    }
    // The block is applied to a copy so that a block which ends the start never changes `state`.
    ModalState after = state;
    after.Apply(b, siemensUnits);
    // "G0 Z5." is not a cut, but a bare "X10." after a G1 is one, because the motion mode carries
    // over from earlier blocks. Return blocks are never cuts.
    const bool moves = b.HasAnyOf(kAxisLetters) && !IsReturn(b);
    if (moves && after[ModalGroup::kMotion] && IsCuttingMotion(*after[ModalGroup::kMotion])) {
      r.end = n;
      r.endBlock = std::string(line);
      r.endWhat = "its first cut";
      return r;
    }
    // Counts line bytes without line ends, and only for blocks that stay in the start; the block
    // that ends the start is not counted.
    held += line.size();
    if (held > kMaxStartBytes) {
      Refuse(input, "no cut in the first " + std::to_string(kMaxStartBytes / 1024) + " KiB of the program (to " +
                        Line(n, line) + "): the G-code rules read no further for the first tool's start blocks");
    }
    r.blocks.emplace_back(line);
    state = after;

    // Values are reset before this block's own S, M3/M4 and G43 are read, so a "T1 M6 M3 S1000"
    // block still counts for the tool it calls.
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
      // The tool's line is always the M6 line, even when its number came from an earlier T block,
      // whose line is kept in toolSelectLine.
      r.tool.line = n;
      // What came before the first tool call belongs to no tool.
      r.g43Line = 0;
      r.g43Height = r.rapidHeight = r.hRegister = Found();
      r.spindleLine = 0;
      r.direction = 0;
      r.speed = Found();
      speedPending = false;
    }
    // A T after the tool call, such as a preselect of the next tool, updates lastT but never
    // r.tool.
    if (const GcodeWord* t = b.Find('T')) lastT = Found::Of(*t, n);

    const GcodeWord* s = b.Find('S');
    if (s != nullptr && b.Count('S') > 1) RefuseAmbiguous(input, n, line, "two spindle speeds");
    if (r.spindleLine == 0 && (b.Has('M', 3) || b.Has('M', 4))) {
      if (b.Has('M', 3) && b.Has('M', 4)) RefuseAmbiguous(input, n, line, "both spindle directions (M3 and M4)");
      r.spindleLine = n;
      r.direction = b.Has('M', 3) ? 3 : 4;
      if (s != nullptr) {
        r.speed = Found::Of(*s, n);
      } else if (lastS.found()) {
        r.speed = lastS;
      } else {
        speedPending = true;
      }
    } else if (s != nullptr && speedPending) {
      r.speed = Found::Of(*s, n);
      speedPending = false;
    }
    // lastS is updated after the spindle start has been handled, so an S in the same block has
    // already been taken from `s` directly.
    if (s != nullptr) lastS = Found::Of(*s, n);

    // Only the first G43 block counts. Failing one, the first block with a Z word under G0 (not a
    // G43 block and not a return) supplies the height.
    if (r.g43Line == 0 && b.Has('G', 43)) {
      if (b.Count('H') > 1) RefuseAmbiguous(input, n, line, "two H registers");
      if (b.Count('Z') > 1) RefuseAmbiguous(input, n, line, "two Z words");
      r.g43Line = n;
      if (const GcodeWord* h = b.Find('H')) r.hRegister = Found::Of(*h, n);
      if (const GcodeWord* z = b.Find('Z')) r.g43Height = Found::Of(*z, n);
    } else if (!r.rapidHeight.found() && !b.Has('G', 43) && !IsReturn(b) && b.Find('Z') != nullptr &&
               after[ModalGroup::kMotion] && Same(*after[ModalGroup::kMotion], 0)) {
      if (b.Count('Z') > 1) RefuseAmbiguous(input, n, line, "two Z words");
      r.rapidHeight = Found::Of(*b.Find('Z'), n);
    }
  }
  // The loop ran out rather than returning early. If it stopped at endStart and that line exists,
  // the start ran into the end blocks.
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
  // The header flags record which of the tool call, the tool-length line and the spindle line the
  // template will write, since only those let the matching program blocks go.
  StartBlocks(const GcodeHeaderTemplate& header, const StartRead& read, const FirstTool& tool)
      : header_(header),
        read_(read),
        tool_(tool),
        callsTool_(header.First(Kind::kToolCall) != nullptr),
        saysToolLength_(header.First(Kind::kToolLength) != nullptr),
        saysSpindle_(header.First(Kind::kSpindle) != nullptr) {}

  // True when block `n` may be dropped, with `out` the modes in effect where
  // the converted program would have run it.
  bool Droppable(const GcodeBlock& b, std::uint64_t n, const ModalState& out) const {
    // Tape marks and program-number lines always go, because the header carries its own.
    if (b.tapeMark || b.programNumber) return true;
    if (b.words.empty()) return false;  // an empty line or a comment stays
    for (const GcodeWord& word : b.words) {
      if (!WordDroppable(word, b, n, out)) return false;
    }
    return true;
  }

 private:
  // `ret`, `toolLength` and `g43` say whether block n is a return, the tool's height block or its
  // G43 block. For example, "G0 G43 Z50. H1" as the first tool's G43 block, under a header with a
  // tool-length line, is dropped word by word: G0 and G43 because it is the G43 block, Z because
  // it is the height block, and H because it is the G43 block.
  bool WordDroppable(const GcodeWord& w, const GcodeBlock& b, std::uint64_t n, const ModalState& out) const {
    const bool ret = IsReturn(b);
    const bool toolLength = saysToolLength_ && n == tool_.toolLengthLine;
    const bool g43 = saysToolLength_ && n == read_.g43Line;
    const bool siemens = header_.siemensUnits();
    switch (w.letter) {
      case 'G': {
        const double g = w.value;
        // Returns are always droppable, because the footer and the header position the machine
        // themselves.
        if (Same(g, 28) || Same(g, 30) || Same(g, 53)) return true;
        if (Same(g, 43)) return g43;
        // The G codes in this list are dropped wherever they stand in the start.
        for (double cancel : {40.0, 49.0, 80.0, 50.0, 50.1, 69.0, 15.0, 67.0, 97.0, 13.1}) {
          if (Same(g, cancel)) return true;
        }
        const std::optional<ModalGroup> group = GroupOf(g, siemens);
        if (!group) return false;
        // A motion word goes only as the G0 of a return, a height block or a G43 block; any other
        // G0 or G1 positions the machine and stays.
        if (*group == ModalGroup::kMotion) return Same(g, 0) && (ret || toolLength || g43);
        if (*group == ModalGroup::kDistance && Same(g, 91)) return ret;
        // Any other modal G goes only when the converted program already has the same mode there.
        // Units are compared in normalised form, so the program's and the header's unit codes
        // match.
        const double value = *group == ModalGroup::kUnits ? NormalisedUnits(g) : g;
        return out[*group] && Same(*out[*group], value);
      }
      case 'M':
        // M6, M3/M4, T and S go only on the very block whose values the header's filled line
        // repeats, and only when the header has that line.
        if (w.Is('M', 6)) return callsTool_ && n == tool_.toolCallLine;
        if (w.Is('M', 3) || w.Is('M', 4)) return saysSpindle_ && n == tool_.spindleLine;
        // A spindle or coolant stop before the spindle starts changes nothing, so it goes; one
        // after the spindle start stays.
        if (w.Is('M', 5) || w.Is('M', 9)) return tool_.spindleLine == 0 || n < tool_.spindleLine;
        if (w.Is('M', 7) || w.Is('M', 8)) return header_.SaysM(w.value);
        return false;
      case 'T':
        if (Same(w.value, 0)) return true;  // no tool
        return callsTool_ && (n == tool_.toolCallLine || n == read_.toolSelectLine) && Same(w.value, read_.tool.value);
      case 'S':
        return saysSpindle_ && n == read_.speed.line && Same(w.value, read_.speed.value);
      case 'H':
        // H0 always goes; any other H goes only on the G43 block.
        return Same(w.value, 0) || g43;
      case 'D':
        return Same(w.value, 0);
      case 'Z':
        return ret || toolLength;
      default:
        return ret && kAxisLetters.find(w.letter) != std::string_view::npos;
    }
  }

  // References, so a StartBlocks must not outlive the template, the StartRead or the FirstTool it
  // was built from.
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
  // Only groups the block relies on and the program has set are checked; a group the program never
  // set puts no condition on the converted program.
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
  // Precondition: the header has a tool-length line, since toolLengthLine is dereferenced without
  // a check.
  const bool siemens = header.siemensUnits();
  const GcodeHeaderTemplate::Line* toolLengthLine = header.First(Kind::kToolLength);
  ModalState templateAlone;
  // templateAlone becomes the modes the template sets by itself up to and including its
  // tool-length line.
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    templateAlone.Apply(line.block, siemens);
    if (line.number == toolLengthLine->number) break;
  }
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    // Lines before the tool-length line were already applied to `converted` before the start
    // blocks were walked.
    if (line.number < toolLengthLine->number) continue;
    // Only plain and tool-call lines are checked here. Motion is skipped, because each of these
    // lines either sets it or runs under what the start left.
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
    // The tool-length line was already applied in the first loop, so it is not applied to
    // templateAlone a second time.
    if (line.number != toolLengthLine->number) templateAlone.Apply(line.block, siemens);
    converted.Apply(line.block, siemens);
  }
}

// --- The end blocks -------------------------------------------------------------

struct EndFound {
  std::uint64_t first = 1;
  std::vector<bool> dropped;
};

// The program's end: the trailing blocks that stop, return home and end it,
// and the comments and empty lines among them, found in a window at the
// program's tail that grows while every block in it is one of them.
EndFound FindEnd(const OpenFile& input, std::uint64_t bytes, long long lines, const CancelToken& cancel) {
  EndFound end;
  // end.first is one past the last line, which means no end blocks; a program of 0 lines returns
  // 1.
  end.first = static_cast<std::uint64_t>(lines) + 1;
  if (lines <= 0) return end;
  constexpr std::uint64_t kFirstWindow = 64 * 1024;
  constexpr std::uint64_t kLastWindow = 1024 * 1024;
  std::string buffer;
  GcodeBlock b;
  // Windows of 64 KiB, then 256 KiB, then 1 MiB; the loop stops at 1 MiB or once the window covers
  // the whole file.
  for (std::uint64_t window = kFirstWindow;; window *= 4) {
    cancel.ThrowIfRequested();
    const std::uint64_t from = bytes > window ? bytes - window : 0;
    // One byte more before the window tells whether it starts a line.
    const std::uint64_t readFrom = from > 0 ? from - 1 : 0;
    buffer.resize(static_cast<std::size_t>(bytes - readFrom));
    std::size_t got = 0;
    while (got < buffer.size()) {
      // ReadAt may return fewer bytes than asked for, so it is called until the buffer is full or
      // it returns 0.
      const std::size_t n = platform::ReadAt(input.native(), buffer.data() + got, buffer.size() - got, readFrom + got,
                                             input.path());
      if (n == 0) break;
      got += n;
    }
    buffer.resize(got);
    std::size_t begin = 0;
    // The partial first line of a window is skipped. A window starts at a line when the byte
    // before it is "\n", or a "\r" not followed by "\n"; inside a "\r\n" pair no line starts. If
    // no line end is found at all, begin is the buffer size and the tail is empty.
    if (from > 0) {
      begin = buffer.size();
      for (std::size_t q = 1; q < buffer.size(); ++q) {
        const char before = buffer[q - 1];
        if (before == '\n' || (before == '\r' && buffer[q] != '\n')) {
          begin = q;
          break;
        }
      }
    }
    std::vector<std::string_view> tail;
    ForEachLineOf(std::string_view(buffer).substr(begin), [&tail](std::string_view l) { tail.push_back(l); });
    // More lines in the tail than the program held when it was first read means the file has
    // changed since then.
    if (tail.size() > static_cast<std::uint64_t>(lines)) {
      throw FileError(input.path(), "use", "it changed while being converted; nothing made from it was kept");
    }
    const std::uint64_t firstNumber = static_cast<std::uint64_t>(lines) + 1 - tail.size();
    std::size_t i = tail.size();
    std::vector<bool> dropped(tail.size(), false);
    // Scans back from the last line. End blocks are marked dropped; blank and comment lines are
    // passed over but kept; the first other block stops the scan. With "G1 X5", "(done)", "M5",
    // "M30", the end starts at "(done)", and only the last two lines are dropped.
    while (i > 0) {
      ReadGcodeBlock(tail[i - 1], b);
      if (IsGcodeEndBlock(b)) {
        dropped[i - 1] = true;
      } else if (!(b.Readable() && (b.Blank() || b.CommentOnly()))) {
        break;
      }
      --i;
    }
    const bool wholeProgram = from == 0;
    // i > 0 means the scan found a block that is not an end block, so the end is known. Otherwise
    // the window is grown, unless it already covers the whole program or reached 1 MiB.
    if (i > 0 || wholeProgram || window >= kLastWindow) {
      // Where the window ran out first, the blocks before it stay: at worst
      // a spindle stop or a return home more before the footer's own.
      end.first = firstNumber + i;
      end.dropped.assign(dropped.begin() + static_cast<std::ptrdiff_t>(i), dropped.end());
      return end;
    }
  }
}

// --- Filling the template -------------------------------------------------------

// `line` with the numbers of some of its words replaced.
struct Replacement {
  // Must point into the block read from the same line, so that numberAt and numberEnd are offsets
  // into `line`.
  const GcodeWord* word;
  std::string number;
};
// Takes the replacements by value so it can sort them by position, then copies the text between
// numbers unchanged. "G43 Z100. H01" with Z to "25." and H to "3" gives "G43 Z25. H3". Every word
// must be non-null and the words must not overlap.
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
  // A number with no digit gives the bare direction. In WriteGcodeHeader the direction is 3 or 4,
  // because planning refuses a spindle line without a spindle start.
  if (number.empty() || last == std::string::npos) return std::to_string(direction);
  number[last] = static_cast<char>('0' + direction);
  return number;
}

// The first M3 or M4 word of the block, or null when there is none.
const GcodeWord* SpindleDirectionWord(const GcodeBlock& block) {
  for (const GcodeWord& word : block.words) {
    if (word.Is('M', 3) || word.Is('M', 4)) return &word;
  }
  return nullptr;
}

}  // namespace

// --- GcodeHeaderTemplate --------------------------------------------------------

GcodeHeaderTemplate::GcodeHeaderTemplate(ControllerFormat format, std::string_view bytes,
                                         const std::filesystem::path& path)
    : siemensUnits_(RulesOf(format).siemensUnits) {
  // Formats without templates keep no lines, so every lookup below finds nothing.
  if (!UsesTemplates(format)) return;
  std::uint64_t number = 0;
  ForEachLineOf(bytes, [&](std::string_view t) {
    // Annotation lines are skipped but still counted, so line numbers match the template file as
    // the user sees it.
    ++number;
    if (IsAnnotationLine(t)) return;
    Line line;
    line.text = t;
    line.number = number;
    ReadGcodeBlock(t, line.block);
    switch (ClassifyHeaderLine(format, t)) {
      case MarkerKind::ProgramNumber: line.kind = Kind::kProgramNumber; break;
      case MarkerKind::ToolLength: line.kind = Kind::kToolLength; break;
      case MarkerKind::Spindle: line.kind = Kind::kSpindle; break;
      case MarkerKind::None:
        // An unmarked line becomes the tool call only if it holds both a T word and M6.
        if (line.block.Find('T') != nullptr && line.block.Has('M', 6)) line.kind = Kind::kToolCall;
        break;
    }
    lines_.push_back(std::move(line));
  });
  // These refusals guarantee the words WriteGcodeHeader fills are present, so its Find calls never
  // return null for a tool-length or spindle line.
  for (const Line& line : lines_) {
    const auto refuse = [&](const char* what, const char* why) {
      throw FileError(path, "use",
                      std::string("its ") + what + " line " + std::to_string(line.number) + " " + Quote(line.text) +
                          " has no " + why + " for the G-code rules to fill; nothing was written");
    };
    if (line.kind == Kind::kToolLength && line.block.Find('Z') == nullptr) refuse("tool-length", "Z word");
    if (line.kind == Kind::kSpindle && line.block.Find('S') == nullptr) refuse("spindle", "S word");
    if (line.kind == Kind::kSpindle && SpindleDirectionWord(line.block) == nullptr) {
      refuse("spindle", "M03 or M04 word");
    }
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
    // Only plain lines count, because those are the lines the header writes verbatim.
    if (line.kind == Kind::kPlain && line.block.Has('M', code)) return true;
  }
  return false;
}

// --- Planning ---------------------------------------------------------------------

bool IsGcodeEndBlock(const GcodeBlock& block) {
  // A block belongs to the end only if every word does: "G91 G28 Z0." and "M30" qualify, "G0
  // Z100." does not, since its axis word is not part of a return. Blank and comment-only blocks
  // are not end blocks; FindEnd handles them apart.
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
                                  long long lines, const CancelToken& cancel) {
  GcodeProgramPlan plan;
  // The end comes first because ReadStart must stop before the end blocks.
  EndFound end = FindEnd(input, bytes, lines, cancel);
  plan.endStart = end.first;
  plan.endDropped = std::move(end.dropped);

  const bool siemens = header.siemensUnits();
  const StartRead read = ReadStart(input, plan.endStart, lines, siemens, cancel);
  plan.startEnd = read.end;
  FirstTool& tool = plan.tool;
  tool.tool = read.tool.text;
  tool.toolCallLine = read.tool.line;
  // The G43 block's Z takes precedence over the first rapid Z as the tool's height.
  if (read.g43Height.found()) {
    tool.height = read.g43Height.text;
    tool.toolLengthLine = read.g43Height.line;
  } else if (read.rapidHeight.found()) {
    tool.height = read.rapidHeight.text;
    tool.toolLengthLine = read.rapidHeight.line;
  }
  tool.hRegister = read.hRegister.text;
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
  // Called only for kinds the header was just found to have, so `line` is never null there.
  const auto needs = [&](Kind kind) {
    const GcodeHeaderTemplate::Line* line = header.First(kind);
    return "; the header's line " + Quote(line->text) + " needs it";
  };
  if (header.First(Kind::kToolCall) != nullptr && tool.toolCallLine == 0) {
    Refuse(input, "no tool call (a T word with M6)" + before + needs(Kind::kToolCall));
  }
  if (header.First(Kind::kToolLength) != nullptr) {
    if (tool.toolLengthLine == 0) {
      Refuse(input, "no height for " + toolName + calledAt + ": no G43 block with a Z word and no rapid move in Z" +
                        before + needs(Kind::kToolLength));
    }
    if (header.ToolLengthNeedsH() && tool.hRegister.empty()) {
      // The G43 block was kept in read.blocks, so g43Line - 1 is in range.
      const std::string where = read.g43Line != 0 ? ": its G43 block at " + Line(read.g43Line, read.blocks[read.g43Line - 1]) +
                                                        " names none"
                                                  : ": it has no G43 block" + before;
      Refuse(input, "no H register for " + toolName + calledAt + where + needs(Kind::kToolLength));
    }
  }
  if (header.First(Kind::kSpindle) != nullptr) {
    if (tool.spindleLine == 0) {
      Refuse(input, "no spindle start (M3 or M4) for " + toolName + calledAt + before + needs(Kind::kSpindle));
    }
    if (tool.speed.empty()) {
      Refuse(input, "no spindle speed for " + toolName + calledAt + ": its spindle start at " +
                        Line(tool.spindleLine, read.blocks[tool.spindleLine - 1]) + " has no S word, and none comes" +
                        before + needs(Kind::kSpindle));
    }
  }

  // Block by block: dropped or kept, and the modes each kept block runs
  // under here and in the program.
  const StartBlocks blocks(header, read, tool);
  const GcodeHeaderTemplate::Line* toolLengthLine = header.First(Kind::kToolLength);
  ModalState program;
  ModalState converted;
  // `converted` starts with the header lines that run before the program's kept start blocks:
  // those before the first tool-length line, or all of them when there is none.
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    if (toolLengthLine != nullptr && line.number >= toolLengthLine->number) break;
    converted.Apply(line.block, siemens);
  }
  plan.start.assign(read.blocks.size(), Start::kDropped);
  GcodeBlock b;
  for (std::uint64_t n = 1; n < read.end; ++n) {
    const std::string& text = read.blocks[n - 1];
    ReadGcodeBlock(text, b);
    // Kept blocks up to the height block are written just before the header's tool-length line;
    // later kept blocks stay in the body.
    const bool beforeToolLength = toolLengthLine != nullptr && n <= tool.toolLengthLine;
    if (!blocks.Droppable(b, n, converted)) {
      ModalState motionOf = program;
      motionOf.Apply(b, siemens);
      // The motion mode used to find the groups the block relies on is the program's own after the
      // block, since that is how the program reads it.
      CheckModes(input, n, text, GroupsReliedOn(b, motionOf[ModalGroup::kMotion], siemens), program, converted, "");
      converted.Apply(b, siemens);
      plan.start[n - 1] = beforeToolLength ? Start::kBeforeToolLength : Start::kBody;
      if (beforeToolLength) plan.beforeToolLength.push_back(text);
    }
    // `program` takes every block, dropped or kept, because the unconverted program runs them all.
    program.Apply(b, siemens);
    if (toolLengthLine != nullptr && n == tool.toolLengthLine) {
      // The header's tool-length line stands for this block: its height
      // must mean there what it means here.
      std::array<bool, kModalGroups> relied{};
      // Distance, units and work offset decide where the filled height lands, so these are the
      // groups checked at the height block before the rest of the header runs.
      for (ModalGroup g : {ModalGroup::kDistance, ModalGroup::kUnits, ModalGroup::kWorkOffset}) {
        relied[static_cast<std::size_t>(g)] = true;
      }
      CheckModes(input, n, text, relied, program, converted, ", the first tool's tool-length block,");
      PassHeaderFromToolLengthLine(input, header, converted);
    }
  }
  // The blocks from the first cut on are copied as they stand: every mode
  // the program has set must be in effect there as in the program.
  if (read.end < plan.endStart && !read.endBlock.empty()) {
    ReadGcodeBlock(read.endBlock, b);
    std::array<bool, kModalGroups> relied;
    relied.fill(true);
    if (SetsMotion(b, siemens)) relied[static_cast<std::size_t>(ModalGroup::kMotion)] = false;
    CheckModes(input, read.end, read.endBlock, relied, program, converted, ", where the body goes on as written,");
  }
  return plan;
}

void WriteGcodeHeader(const GcodeHeaderTemplate& header, const GcodeProgramPlan& plan, std::string_view entryName,
                      std::string_view modelName, LineWriter& output) {
  const FirstTool& tool = plan.tool;
  // The kept start blocks are written once, before the first tool-length line only. A template
  // with no such line has none to write.
  bool startBlocksWritten = false;
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    const GcodeBlock& b = line.block;
    switch (line.kind) {
      case Kind::kPlain:
        output.WriteLine(line.text);
        break;
      case Kind::kProgramNumber:
        if (modelName.empty()) {
          // The template text is written followed by a comment naming the entry's stem with
          // ".ncd", preceded by the model name and "-" when there is one.
          output.WriteLine(line.text, "( ", Stem(entryName), ".ncd", " )");
        } else {
          output.WriteLine(line.text, "( ", modelName, "-", Stem(entryName), ".ncd", " )");
        }
        break;
      case Kind::kToolCall:
        // The template's T number becomes the program's own first tool number, as the program
        // wrote it.
        output.WriteLine(Filled(line.text, {{b.Find('T'), tool.tool}}));
        break;
      case Kind::kToolLength: {
        if (!startBlocksWritten) {
          for (const std::string& kept : plan.beforeToolLength) output.WriteLine(kept);
          startBlocksWritten = true;
        }
        // Z always gets the height. H is filled only where the template has one, and planning
        // refused a program without an H register when it does.
        std::vector<Replacement> fill = {{b.Find('Z'), tool.height}};
        if (const GcodeWord* h = b.Find('H')) fill.push_back({h, tool.hRegister});
        output.WriteLine(Filled(line.text, fill));
        break;
      }
      case Kind::kSpindle: {
        const GcodeWord* m = SpindleDirectionWord(b);
        // The S number and the M3/M4 digit are replaced in the same pass; Filled orders them by
        // position in the line.
        output.WriteLine(
            Filled(line.text, {{b.Find('S'), tool.speed}, {m, DirectionNumber(m->number, tool.direction)}}));
        break;
      }
    }
  }
}

// Pairs each template line number the G-code rules fill with a note on how they fill it,
// classifying lines as the constructor does. Template lines the rules leave as written get no
// note.
std::vector<std::pair<std::uint64_t, std::string>> GcodeFilledLines(ControllerFormat format,
                                                                   std::string_view headerTemplate) {
  std::vector<std::pair<std::uint64_t, std::string>> filled;
  if (!UsesTemplates(format)) return filled;
  bool firstToolLength = true;
  std::uint64_t number = 0;
  ForEachLineOf(headerTemplate, [&](std::string_view t) {
    ++number;
    if (IsAnnotationLine(t)) return;
    GcodeBlock b;
    ReadGcodeBlock(t, b);
    std::string note;
    switch (ClassifyHeaderLine(format, t)) {
      case MarkerKind::ProgramNumber:
        note = "Program-number line: written with the converted program's name (and the model name) in a comment, "
               "under both rule sets";
        break;
      case MarkerKind::ToolLength:
        if (b.Find('Z') == nullptr) {
          note = "G-code rules: this tool-length line has no Z word to take the height, so they refuse every program "
                 "until it has one";
          break;
        }
        note = "G-code rules: Z takes the first tool's height (its G43 block's Z, else its first rapid Z)";
        if (b.Find('H') != nullptr) note += ", H its H register";
        // The note about inserted start blocks goes on the first tool-length line only, matching
        // WriteGcodeHeader, which writes those blocks once.
        if (firstToolLength) {
          note += "; the program's own blocks from before its tool-length block that the header does not say "
                  "(positioning moves, comments, a unit or work offset of its own) come just before this line";
        }
        firstToolLength = false;
        break;
      case MarkerKind::Spindle:
        if (b.Find('S') == nullptr || SpindleDirectionWord(b) == nullptr) {
          note = "G-code rules: this spindle line needs an S word and M03 or M04, so they refuse every program "
                 "until it has them";
          break;
        }
        note = "G-code rules: S takes the first tool's first speed, whole, and M03 becomes M04 where the program "
               "starts the spindle counter-clockwise";
        break;
      case MarkerKind::None:
        if (b.Find('T') != nullptr && b.Has('M', 6)) {
          note = "G-code rules: the T word calls the program's first tool (\"T5 M6\" in the program gives T5 here)";
        }
        break;
    }
    if (!note.empty()) filled.emplace_back(number, std::move(note));
  });
  return filled;
}

}  // namespace trelvane

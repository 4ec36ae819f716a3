#pragma once

// The G-code rules of the conversion: each block read as G-code words
// (gcode_block.h), the header filled from what the program says of its first
// tool, and the body made of the program's own blocks, as written, without
// its start and end blocks. For programs of any CAM post; the workshop's own
// text rules stay the default (RuleSet::kExact).
//
// What the header says, the program's start blocks no longer say: its
// program number, its first tool call, that tool's spindle start and
// tool-length block, and the safety blocks before them (cancels, returns
// home, modes the header sets alike). Every other block of the start stays
// as written: those before the first tool's tool-length block are written
// just before the header's tool-length line, so the tool comes down where,
// in the units and the work offset, the program brings it down; those after
// it open the body. The end blocks (the final spindle stop, coolant off,
// returns home, the tool-length cancel, M30 or M02 and "%") give way to the
// footer. Nothing is guessed: a value the header needs that the program does
// not give, a block of the start that cannot be read, or a block that would
// run under other modes than in the program fails the program, naming the
// file, the line and what is missing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shop/controller_format.h"
#include "gcode/gcode_block.h"
#include "shop/rule_set.h"
#include "shop/template_rules.h"
#include "files/cancel.h"
#include "files/line_writer.h"
#include "files/open_file.h"

namespace trelvane {

// A header template as the G-code rules fill it: its lines as the one
// classification of a header template's lines reads them
// (ReadHeaderTemplate, shop/template_rules.h). Its marker lines are the
// format's, as for the text rules; besides, a plain line holding a T word and
// M6 is its tool-call line, and a fixed spindle line is filled as a spindle line.
class GcodeHeaderTemplate {
 public:
  using Kind = HeaderLineKind;
  using Line = HeaderLine;

  // Reads `bytes`, the header template of `format` held from `path`;
  // annotation lines are left out. UserDefine has none. Throws
  // ConversionRefused naming the template when a tool-length line has no Z
  // word to put the height in, or a spindle line no S word for the speed or
  // no M03 or M04.
  GcodeHeaderTemplate(ControllerFormat format, std::string_view bytes, const std::filesystem::path& path);

  const std::vector<Line>& lines() const { return lines_; }
  bool siemensUnits() const { return siemensUnits_; }
  // The first line of `kind`, or null.
  const Line* First(Kind kind) const;
  // True when a tool-length line holds an H word, which takes the program's H register.
  bool ToolLengthNeedsH() const;
  // True when a plain line holds the M word `code` (M8: the header turns the coolant on).
  bool SaysM(double code) const;

 private:
  std::vector<Line> lines_;
  bool siemensUnits_ = false;
};

// What a program says of its first tool. Each text is the number as the
// program writes it; empty, and its line 0, when the program does not say it.
struct FirstTool {
  std::string tool;       // of its tool call: "T1 M6" gives "1"
  std::string height;     // of its G43 block's Z, else of its first rapid move in Z
  std::string hRegister;  // of its G43 block's H
  std::string speed;      // of its first S: "S12000 M3" gives "12000"
  int direction = 0;      // 3 or 4, from its spindle start (M3, M03, M4, M04)
  std::uint64_t toolCallLine = 0;
  std::uint64_t toolLengthLine = 0;  // the block the height is taken from
  std::uint64_t spindleLine = 0;
  // The program writes no G43 for it, or one without H, and its length
  // offset is H = T on the user's word (--length-offset tool-number).
  bool lengthFromToolNumber = false;
};

// Where each block of a program goes under the G-code rules.
class GcodeProgramPlan {
 public:
  enum class Start : std::uint8_t { kDropped, kBeforeToolLength, kBody };

  FirstTool tool;
  // Lines 1 to startEnd - 1 are the program's start: the blocks before the
  // first tool's first cut (or the next tool call).
  std::uint64_t startEnd = 1;
  std::vector<Start> start;  // per start line, from line 1
  // The kept start blocks the header writes just before its tool-length
  // line, in the program's order.
  std::vector<std::string> beforeToolLength;
  // A motion word the header's tool-length line is written with ("G0"),
  // where the blocks before it leave another motion in effect than the one
  // the program's tool-length block moves with; empty where none is needed.
  std::string toolLengthMotion;
  // Lines from endStart on are the program's end: the trailing blocks that
  // stop, return home and end it (dropped), and comments and empty lines
  // among them (kept).
  std::uint64_t endStart = 1;
  std::vector<bool> endDropped;  // per end line, from endStart

  // True when the body writes line `line` (from 1) where it stands.
  bool BodyWrites(std::uint64_t line) const {
    if (line < startEnd) return start[line - 1] == Start::kBody;
    // Past the lines counted (a program that grew meanwhile, which the run
    // then refuses), a line is written like any other.
    if (line >= endStart && line - endStart < endDropped.size()) return !endDropped[line - endStart];
    return true;
  }
};

// The most bytes of a program's start the G-code rules hold to plan it: a
// start longer than this (a program without a cut in its first megabyte)
// fails the program.
inline constexpr std::size_t kMaxStartBytes = 1024 * 1024;
// The most lines of it: each line counts its terminator among the bytes as
// well, but every line held costs more than its bytes.
inline constexpr std::uint64_t kMaxStartLines = 100000;

// Plans the program `input` (`bytes` long, `lines` lines, as the pre-pass
// counted) for `header`: reads its end from a bounded window at its tail,
// then its start up to the first tool's first cut. Reads nothing else.
// Throws ConversionRefused naming the program, the line and what is missing
// or ambiguous; FileError when it cannot be read; Cancelled when `cancel` is raised.
// `lengthOffset` says where the length offset comes from in a program that
// writes no G43 (LengthOffset::kToolNumber: H = T from its first rapid Z).
GcodeProgramPlan PlanGcodeProgram(const GcodeHeaderTemplate& header, const OpenFile& input, std::uint64_t bytes,
                                  long long lines, LengthOffset lengthOffset = LengthOffset::kAsWritten,
                                  const CancelToken& cancel = CancelToken::Never());

// Writes the header: the template's lines with the program-number line as
// the text rules write it, the tool-call line calling the first tool, the
// tool-length line with its height and H register (after the program's
// kept start blocks from before its tool-length block), the spindle line
// with its speed and direction; every other line as it stands.
void WriteGcodeHeader(const GcodeHeaderTemplate& header, const GcodeProgramPlan& plan, std::string_view entryName,
                      std::string_view modelName, LineWriter& output);

// The header template's lines the G-code rules fill, with what goes into
// each, in plain words: for the template viewer. Numbers from 1.
std::vector<std::pair<std::uint64_t, std::string>> GcodeFilledLines(ControllerFormat format,
                                                                   std::string_view headerTemplate);

// True for a block the G-code rules take for one of a program's end blocks:
// a "%" line, or one made only of M5, M9, M30, M2, G49 and H0, the returns
// home (G28, G30, G53 with G0, G90 or G91 and their axes) and G90 or G91.
bool IsGcodeEndBlock(const GcodeBlock& block);

}  // namespace trelvane

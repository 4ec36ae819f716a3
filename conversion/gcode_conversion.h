#pragma once

// The body pass of a conversion under the G-code rules, its check, and the
// one call the conversion run makes for the header and body under them.

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/controller_format.h"
#include "conversion/findings.h"
#include "conversion/gcode_block.h"
#include "conversion/gcode_rules.h"
#include "conversion/held_template.h"
#include "conversion/program_end.h"
#include "conversion/run_window.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/open_file.h"

namespace trelvane {

// The bytes a block must hold for the check to look at it: those of "M30",
// "M2", "M99" (either case) and "%". A NUL or a blank inside such a block
// changes how it reads ("\0M30", "M3 0"), never whether it holds one.
inline constexpr std::string_view kGcodeCheckedBytes = kProgramEndBytes;

// What the G-code rules leave in doubt as the body is written: a block left
// in the body that ends the program (M30, M2, M99) or a "%" line, read as the
// controller reads it (ProgramEndReading). The footer written after it would
// never run. Every other block of the body is the program's own, as written,
// so it raises no doubt here.
class GcodeCheck {
 public:
  explicit GcodeCheck(ProgramFindings& findings) : findings_(findings) {}

  // A block the body wrote as line `written` of the output, from line
  // `number` of the program; only blocks holding a byte of kGcodeCheckedBytes.
  void Block(std::uint64_t number, std::string_view block, std::uint64_t written);

 private:
  ProgramFindings& findings_;
  ProgramEndReading reading_;
};

// Writes the body: every line of `body` that `plan` keeps where it stands,
// as it stands. Per line it takes the run's steps (events, stop, status) and
// moves the progress bar to `progressStep`, which it advances, as the text
// rules' body pass does. Throws FileError, or Cancelled.
void FilterGcodeBody(const GcodeProgramPlan& plan, LineReader& body, LineWriter& output, const std::string& entryName,
                     RunSteps& steps, int& progressStep, GcodeCheck* check = nullptr);

// The header and the body of one program under the G-code rules: plans the
// program `input` (`bytes` and `lines` as its first read found them) for
// the header template (none for UserDefine), writes the header and streams
// the body from `body`. A program the rules cannot convert fails with
// FileError naming it, the line and what is missing, before any line is
// written.
void WriteGcodeHeaderAndBody(ControllerFormat format, const HeldTemplate* header, const OpenFile& input,
                             std::uint64_t bytes, long long lines, LineReader& body, LineWriter& output,
                             const std::string& entryName, const std::string& modelName, RunSteps& steps,
                             int& progressStep, ProgramFindings& findings);

}  // namespace trelvane

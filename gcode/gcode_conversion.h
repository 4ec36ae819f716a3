#pragma once

// The body pass of a conversion under the G-code rules, its check, and the
// one call the conversion run makes for the header and body under them.

#include <cstdint>
#include <string>
#include <string_view>

#include "gcode/gcode_block.h"
#include "gcode/gcode_rules.h"
#include "gcode/program_end.h"
#include "shop/controller_format.h"
#include "shop/findings.h"
#include "shop/held_template.h"
#include "shop/run_window.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/open_file.h"
#include "gcode/program_proof.h"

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

// The proof of one conversion under the G-code rules, fed as it is written:
// the output's lines through the writer's tap (the header, the start blocks
// kept, the end blocks kept and the footer), the program's start and end
// blocks by the body pass. The body between them is the program's own lines
// on both sides, so the proof compares the machine's whole state where it
// starts and runs both ends from one state, instead of running it twice.
class ConversionProof : public LineTap {
 public:
  explicit ConversionProof(const ProofOptions& options) : proof_(options) {}
  void Line(std::string_view line, std::uint64_t number) override { proof_.Output(line, number); }
  ProgramProof& proof() { return proof_; }

 private:
  ProgramProof proof_;
};

// The bytes a body line must hold for the proof to read it as well: a call
// (M98), a label ("O2001", ":2001"), or a tool change or selection (M6, T2)
// while the tools selected differ.
inline constexpr std::string_view kGcodeProvedBytes = "Mm%Oo:Tt";

// Writes the body: every line of `body` that `plan` keeps where it stands,
// as it stands. Per line it takes the run's steps (events, stop, status) and
// moves the progress bar to `progressStep`, which it advances, as the text
// rules' body pass does. Throws FileError, or Cancelled.
void FilterGcodeBody(const GcodeProgramPlan& plan, LineReader& body, LineWriter& output, const std::string& entryName,
                     RunSteps& steps, int& progressStep, GcodeCheck* check = nullptr,
                     ConversionProof* proof = nullptr);

// The header and the body of one program under the G-code rules: plans the
// program `input` (`bytes` and `lines` as its first read found them) for
// the header template (none for UserDefine), writes the header and streams
// the body from `body`. A program the rules cannot convert fails with
// ConversionRefused naming it, the line and what is missing, before any
// line is written. With `proof`, the header and every line written go to it as well
// (the writer's tap is left set for the footer).
void WriteGcodeHeaderAndBody(ControllerFormat format, const HeldTemplate* header, const OpenFile& input,
                             std::uint64_t bytes, long long lines, LineReader& body, LineWriter& output,
                             const std::string& entryName, const std::string& modelName, RunSteps& steps,
                             int& progressStep, ProgramFindings& findings, LengthOffset lengthOffset,
                             ConversionProof* proof = nullptr);

}  // namespace trelvane

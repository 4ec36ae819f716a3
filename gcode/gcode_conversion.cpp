#include "gcode/gcode_conversion.h"

#include <climits>

namespace trelvane {

void GcodeCheck::Block(std::uint64_t number, std::string_view block, std::uint64_t written) {
  if (reading_.Ends(block)) findings_.Add(MakeFinding(FindingKind::kEndInBody, number, written, block, block));
}

void FilterGcodeBody(const GcodeProgramPlan& plan, LineReader& body, LineWriter& output, const std::string& entryName,
                     RunSteps& steps, int& progressStep, GcodeCheck* check, ConversionProof* proof) {
  // Nearly every line is copied unlooked at: only those holding a byte of
  // a program end (or, for the proof, of a call or label) are read as words.
  body.WatchBytes(proof != nullptr ? kGcodeProvedBytes : kGcodeCheckedBytes);
  // The proof runs the program's start and end; the lines between are the
  // same on both sides (a program shorter than its plan runs whole).
  const bool seam = proof != nullptr && plan.startEnd < plan.endStart;
  std::string_view line;
  std::uint64_t number = 0;
  while (body.Next(line)) {
    steps.BeforeLine(entryName);
    ++number;
    if (proof != nullptr) {
      if (seam && number == plan.startEnd) {
        output.SetTap(nullptr);
        proof->proof().Seam(number, output.lines() + 1, line);
      }
      if (seam && number == plan.endStart) output.SetTap(proof);
      if (!seam || number < plan.startEnd || number >= plan.endStart) {
        proof->proof().Input(line, number);
      } else if (body.LineHoldsWatchedByte()) {
        proof->proof().SharedLine(line);
      }
    }
    if (plan.BodyWrites(number)) {
      const std::uint64_t written = output.lines() + 1;
      output.WriteLine(line);
      if (check != nullptr && body.LineHoldsWatchedByte()) check->Block(number, line, written);
    }
    steps.Progress(progressStep);
    if (progressStep < INT_MAX) ++progressStep;
  }
}

void WriteGcodeHeaderAndBody(ControllerFormat format, const HeldTemplate* header, const OpenFile& input,
                             std::uint64_t bytes, long long lines, LineReader& body, LineWriter& output,
                             const std::string& entryName, const std::string& modelName, RunSteps& steps,
                             int& progressStep, ProgramFindings& findings, LengthOffset lengthOffset,
                             ConversionProof* proof) {
  const GcodeHeaderTemplate headerTemplate(format, header != nullptr ? header->bytes() : std::string_view(),
                                           header != nullptr ? header->path() : std::filesystem::path());
  const GcodeProgramPlan plan = PlanGcodeProgram(headerTemplate, input, bytes, lines, lengthOffset, steps.cancel());
  if (proof != nullptr) {
    // The program's length offset is H = T only where it writes no G43 of its own.
    proof->proof().InputLengthFromToolNumber(plan.tool.lengthFromToolNumber);
    output.SetTap(proof);
  }
  WriteGcodeHeader(headerTemplate, plan, entryName, modelName, output);
  GcodeCheck check(findings);
  FilterGcodeBody(plan, body, output, entryName, steps, progressStep, &check, proof);
  if (proof != nullptr) {
    // The program's length offset is H = T only where it writes no G43 of its own.
    proof->proof().InputLengthFromToolNumber(plan.tool.lengthFromToolNumber);
    output.SetTap(proof);
  }
}

}  // namespace trelvane

/*
 * Converts a program under the G-code rules: plans the whole program from the input, writes the
 * header from the header template and that plan, then copies the body lines the plan keeps,
 * checking those that hold a watched byte.
 */
#include "conversion/gcode_conversion.h"

#include <climits>

namespace trelvane {

void GcodeCheck::Block(std::uint64_t number, std::string_view block, std::uint64_t written) {
  // The block stands as both what was read and what was written, since the body copies it
  // unchanged.
  if (reading_.Ends(block)) findings_.Add(MakeFinding(FindingKind::kEndInBody, number, written, block, block));
}

void FilterGcodeBody(const GcodeProgramPlan& plan, LineReader& body, LineWriter& output, const std::string& entryName,
                     RunSteps& steps, int& progressStep, GcodeCheck* check) {
  // Nearly every line is copied unlooked at: only those holding a byte of
  // a program end are read as words, and only for the check.
  body.WatchBytes(kGcodeCheckedBytes);
  std::string_view line;
  std::uint64_t number = 0;
  while (body.Next(line)) {
    steps.BeforeLine(entryName);
    ++number;
    if (plan.BodyWrites(number)) {
      // The output line the block will take, read before WriteLine moves the count on.
      const std::uint64_t written = output.lines() + 1;
      output.WriteLine(line);
      if (check != nullptr && body.LineHoldsWatchedByte()) check->Block(number, line, written);
    }
    steps.Progress(progressStep);
    // Stops at INT_MAX so the int cannot overflow on a very long program.
    if (progressStep < INT_MAX) ++progressStep;
  }
}

void WriteGcodeHeaderAndBody(ControllerFormat format, const HeldTemplate* header, const OpenFile& input,
                             std::uint64_t bytes, long long lines, LineReader& body, LineWriter& output,
                             const std::string& entryName, const std::string& modelName, RunSteps& steps,
                             int& progressStep, ProgramFindings& findings) {
  const GcodeHeaderTemplate headerTemplate(format, header != nullptr ? header->bytes() : std::string_view(),
                                           header != nullptr ? header->path() : std::filesystem::path());
  // The plan reads the input on its own before any line is written, since the header and the
  // choice of body lines both rest on it.
  const GcodeProgramPlan plan = PlanGcodeProgram(headerTemplate, input, bytes, lines, steps.cancel());
  WriteGcodeHeader(headerTemplate, plan, entryName, modelName, output);
  GcodeCheck check(findings);
  FilterGcodeBody(plan, body, output, entryName, steps, progressStep, &check);
}

}  // namespace trelvane

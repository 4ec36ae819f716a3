/*
 * Registers a "verify" subcommand that checks whether a converted program runs the same as the
 * program it was made from, and prints the outcome. The options are parsed into a VerifyOptions
 * held by a shared pointer, so both the CLI11 bindings and the returned runner use the same
 * object. The runner calls RunVerify only when verify was the subcommand parsed. RunVerify builds
 * ProofOptions, hands both paths to ProveFiles, then prints a coolant note, the first difference,
 * or a one-line success summary, and returns the matching exit status.
 */
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/printable.h"
#include "shop/controller_format.h"
#include "shop/rule_set.h"
#include "files/file_error.h"
#include "files/path_text.h"
#include "gcode/program_proof.h"

namespace trelvane {
namespace {

// Filled in by CLI11 while parsing; an empty format means none was given, and rules is "gcode"
// unless --rules sets it.
struct VerifyOptions {
  std::string input;
  std::string output;
  std::string format;
  std::string rules = "gcode";
  std::string lengthOffset;
};

// "FILE:LINE: " or "FILE: " where the program has no such line.
std::string Place(const std::string& file, std::uint64_t line) {
  // For example, Place("p.tap", 12) gives "p.tap:12: ", and Place("p.tap", 0) gives "p.tap: ".
  return Printable(file) + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

int RunVerify(const VerifyOptions& options) {
  ProofOptions proof;
  // Dereferences ParseFormat's result on the strength of the --format check, which has already
  // refused any name it cannot parse. An empty format leaves outputSiemens false.
  proof.outputSiemens = !options.format.empty() && *ParseFormat(options.format) == ControllerFormat::Siemens;
  // The --length-offset check admits only "tool-number", so any other value here is the empty
  // default.
  proof.lengthOffsetIsToolNumber = options.lengthOffset == "tool-number";
  FileProof result;
  try {
    // Only a FileError from opening or reading the two files is turned into a message and a failed
    // exit here.
    result = ProveFiles(PathOfText(options.input), PathOfText(options.output), proof);
  } catch (const FileError& error) {
    std::cerr << "trelvane-cli: " << Printable(error.what()) << "\n";
    return kExitFailed;
  }
  // The coolant note is printed by itself and does not make the run fail.
  if (result.coolant) {
    std::cout << Place(options.input, result.coolant->inputLine) << "note: " << Printable(result.coolant->text) << "\n"
              << Place(options.output, result.coolant->outputLine) << "note: the coolant differs here\n";
  }
  if (result.difference) {
    const ProofDifference& d = *result.difference;
    // The exact rules write the header's lines as they are, so their output
    // differs from its input by design: where it does is said as the checks
    // say what those rules wrote, a warning in the compilers' form.
    const bool exact = ParseRuleSet(options.rules) == RuleSet::kExact;
    // Both lines share one form, so the only difference under exact rules is the added warning
    // prefixes.
    std::cout << Place(options.input, d.inputLine)
              << (exact ? "warning: a machine runs the output differently from here: " : "") << "the input "
              << Printable(d.input) << "\n"
              << Place(options.output, d.outputLine) << (exact ? "warning: " : "") << "the output "
              << Printable(d.output) << "\n";
    // A difference always ends in a failed exit, even under the exact rules where it is expected.
    return kExitFailed;
  }
  // Reached only when there is no difference; when the proof never reached a cut, ", no cut in
  // either" is added.
  std::cout << Printable(options.output) << " runs as " << Printable(options.input)
            << " from the first tool call on: same run (" << result.movesCompared << " moves compared"
            << (result.reachedFirstCut ? "" : ", no cut in either") << ").\n";
  return kExitOk;
}

}  // namespace

CommandRunner AddVerifyCommand(CLI::App& app) {
  // Shared between the option bindings and the runner closure, so the closure still holds the
  // parsed values after this function returns.
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify",
      "Prove that a machine runs OUTPUT as it runs INPUT from the first tool call on: both run through "
      "the controller model and compared move by move. Exit status 0: the same run, 1: the first "
      "difference, as INPUT:LINE: and OUTPUT:LINE: lines, 2: usage.");
  verify->add_option("input", options->input, "The program as the CAM post wrote it (.tap)")->required();
  verify->add_option("output", options->output, "The program made from it (.ncd)")->required();
  verify->add_option("-f,--format", options->format,
                     "The output's controller format; siemens reads it in the Siemens dialect")
      ->check([](const std::string& value) {
        return ParseFormat(value) ? std::string()
                                  : "unknown format \"" + value +
                                        "\" (kavrel, fanuc, mitsubishi, siemens or userdefine)";
      });
  verify->add_option("--rules", options->rules,
                     "The rules the output was made by: gcode (the default) or exact, whose outputs differ "
                     "from their inputs by design")
      ->check([](const std::string& value) {
        return ParseRuleSet(value) ? std::string() : "unknown rules \"" + value + "\" (exact or gcode)";
      });
  verify->add_option("--length-offset", options->lengthOffset,
                     "tool-number: the shop's length registers follow the tool number, so an input without "
                     "G43 runs with H = T")
      ->check(CLI::IsMember({"tool-number"}));
  return [verify, options]() -> int {
    // Returns -1 when verify was not the subcommand given, and RunVerify is never called in that
    // case.
    if (!verify->parsed()) return -1;
    return RunVerify(*options);
  };
}

}  // namespace trelvane

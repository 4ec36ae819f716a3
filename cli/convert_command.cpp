/*
 * Builds the `convert` and `check` subcommands, which share one option set and one run function.
 * Each Add function gives its subcommand a ConvertOptions that the returned runner shares with
 * CLI11's bindings, so the runner reads the values parsed earlier. RunConvert turns the checked
 * option texts into ConversionSettings, drops the inputs whose names ProgramNameRefusal rejects,
 * runs ConvertPrograms with a console progress line and a RunReport, and lets the report choose
 * the exit status. A runner returns -1 when its subcommand was not the one parsed, so main moves
 * on to the next.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_window.h"
#include "cli/printable.h"
#include "cli/run_report.h"
#include "files/app_folder.h"
#include "conversion/conversion.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

// Option texts as CLI11 fills them; an option left out keeps its default here, and the defaults of
// --rules and --length-offset are among the values their checks list.
struct ConvertOptions {
  std::string format;
  std::string rules = "exact";
  std::string lengthOffset = "as-written";
  std::string model;
  std::string templates;
  std::string output;
  bool strict = false;
  std::vector<std::string> inputs;
};

// `convert` writes the programs; `check` only reports what the checks find.
enum class Mode { kConvert, kCheck };

// Runs once, after parsing; a refused model name ends it before any settings are built, so nothing
// is read or written.
int RunConvert(const ConvertOptions& options, const char* argv0, Mode mode) {
  // The model name goes into the Kavrel header's comment as typed: a line
  // break in it would write blocks of its own, a ")" would end the comment
  // and leave the rest to run.
  if (std::optional<std::string> refusal = CommentTextRefusal(options.model, "the model name")) {
    std::cerr << "trelvane-cli: " << *refusal << "\n";
    return kExitUsage;
  }
  // The dereferences rest on the checks in AddProgramOptions: the format is required and checked,
  // and the rules and length offset are checked or keep their defaults, so each parse yields a
  // value.
  ConversionSettings settings;
  settings.format = *ParseFormat(options.format);
  settings.rules = *ParseRuleSet(options.rules);
  settings.lengthOffset = *ParseLengthOffset(options.lengthOffset);
  settings.modelName = options.model;
  // With no --templates, the templates are looked for in the folder AppFolder finds from argv0.
  settings.appFolder = options.templates.empty() ? AppFolder(argv0) : PathOfText(options.templates);
  settings.outputFolder = PathOfText(options.output);
  settings.checkOnly = mode == Mode::kCheck;
  // --strict turns both a finding and an output folder that cannot be locked into a refusal;
  // without it, findings are only reported and the folder is written in with a warning.
  settings.findingPolicy = options.strict ? FindingPolicy::kRefuse : FindingPolicy::kReport;
  settings.lockPolicy = options.strict ? LockPolicy::kRefuse : LockPolicy::kGoOnWithWarning;

  // A name refused here skips only its own program while the others still convert; the count just
  // sets failedBefore, which makes the exit status kExitFailed.
  int refused = 0;
  std::vector<ConversionJob> jobs;
  for (const std::string& input : options.inputs) {
    const std::filesystem::path path = PathOfText(input);
    std::string name = path.filename().string();
    // Only the file name is checked, e.g. "parts/A.tap" checks "A.tap", while the message shows
    // the whole argument.
    if (std::optional<std::string> refusal = ProgramNameRefusal(name)) {
      std::cerr << "trelvane-cli: " << Printable(input) << ": not converted: " << *refusal << "\n";
      ++refused;
      continue;
    }
    jobs.push_back({path, name});
  }

  // Declared before report, which keeps a reference to it, so the window outlives the report.
  ConsoleWindow window;
  RunReport report(window);
  const RunResult result = ConvertPrograms(jobs, settings, window, report.cancel(), report.findings());
  // Ending keeps a reference to result.failures, so result must stay alive until Finish returns.
  RunReport::Ending ending(result.failures);
  ending.cancelled = result.cancelled;
  ending.interrupted = "the program in progress was not written";
  ending.failedBefore = refused != 0;
  // Only check lets a finding alone set kExitFailed; in convert, findings stay warnings.
  ending.findingsFail = mode == Mode::kCheck;
  ending.unlocked = result.unlocked;
  return report.Finish(ending);
}

// What the two rule sets are for, with a program each handles well.
const char* const kRulesHelp =
    "Rules: --rules exact (the default) reads programs by fixed texts and places, exactly as the "
    "workshop's own CAM post writes them:\n"
    "  T1 M6 / G0 G90 Z50. / S1000 M3 / G43 Z50. H1 / G1 Z-1. F100 ...\n"
    "--rules gcode reads each block as G-code words and fills the header from the first tool's T, "
    "S, M3 or M4, G43 Z and H, keeping every other block as written; for any post, e.g.\n"
    "  O1001 (PART) / N10 G20 / N20 T1 M6 / N30 S5000 M3 / N40 G0 X1. Y.5 / N50 G43 Z.6 H1 / "
    "N60 G1 Z-.1 F20. ...\n"
    "A program the G-code rules cannot read for sure (no tool, height, H register or speed where "
    "the header needs one) fails, naming the line. A program that writes no G43 fails too, unless "
    "--length-offset tool-number says the shop's length registers follow the tool numbers: it is then "
    "brought down under H = its first tool's number at its first rapid move in Z. Every program they "
    "convert is proven to run as its input (the proof of trelvane-cli verify) before it is written, and "
    "refused otherwise, naming the first difference with the line of each program.";

// The options both subcommands share.
void AddProgramOptions(CLI::App& command, ConvertOptions& options, const char* inputsHelp) {
  // The check only asks whether ParseFormat accepts the text; an empty string returned tells CLI11
  // the value is valid.
  command.add_option("-f,--format", options.format,
                     "Controller format: kavrel, fanuc, mitsubishi, siemens or userdefine")
      ->required()
      ->check([](const std::string& value) {
        return ParseFormat(value) ? std::string()
                                  : "unknown format \"" + value +
                                        "\" (kavrel, fanuc, mitsubishi, siemens or userdefine)";
      });
  command.add_option("--rules", options.rules,
                     "How each program is read: exact (the default: the workshop's text rules, exact for its "
                     "own CAM post) or gcode (each block read as G-code words; for programs of any post)")
      ->check([](const std::string& value) {
        return ParseRuleSet(value) ? std::string() : "unknown rules \"" + value + "\" (exact or gcode)";
      });
  command.add_option("--length-offset", options.lengthOffset,
                     "Under --rules gcode, where a program writes no G43 or no H: as-written (the default: "
                     "such a program is refused) or tool-number (the H register is the tool number, as the "
                     "shop's length registers are kept)")
      ->check([](const std::string& value) {
        return ParseLengthOffset(value) ? std::string()
                                        : "unknown length offset \"" + value + "\" (as-written or tool-number)";
      });
  command.add_option("-m,--model", options.model,
                     "Model name written into the Kavrel program-number comment, exactly as given");
  command.add_option("-t,--templates", options.templates,
                     "Folder of the header and footer templates (default: the program's folder)")
      ->check(CLI::ExistingDirectory);
  // Positional and required, so every run has at least one input, kept in the order given.
  command.add_option("inputs", options.inputs, inputsHelp)->required();
}

}  // namespace

CommandRunner AddConvertCommand(CLI::App& app, const char* argv0) {
  // Shared so that the runner and CLI11's option bindings still point at the same options after
  // this function returns.
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand(
      "convert",
      "Convert .tap part programs into .ncd programs with the chosen controller's header and footer.");
  AddProgramOptions(*convert, *options, "The .tap programs, converted in the order given");
  convert->add_option("-o,--output", options->output, "Folder the .ncd programs are written to")
      ->required()
      ->check(CLI::ExistingDirectory);
  convert->add_flag("--strict", options->strict,
                    "A program the checks find fault with is not written (its old output stays), nor is "
                    "any program where the output folder cannot be locked");
  convert->footer(kRulesHelp + std::string(
      "\n\nEach place where the conversion rules misfired, or, under --rules gcode, where a program "
      "leaves a real doubt, is reported on standard error as FILE:LINE: warning: TEXT; warnings leave "
      "the exit status alone unless --strict is given."));
  // argv0 points into main's argument strings, which stay alive until main returns.
  return [convert, options, argv0]() -> int {
    // -1 tells main this subcommand was not chosen, so it tries the next runner.
    if (!convert->parsed()) return -1;
    return RunConvert(*options, argv0, Mode::kConvert);
  };
}

CommandRunner AddCheckCommand(CLI::App& app, const char* argv0) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* check = app.add_subcommand(
      "check",
      "Report where the conversion rules would misfire on .tap programs, writing nothing. Exit "
      "status 0: no finding, 1: findings or a program that cannot be read, 2: usage.");
  AddProgramOptions(*check, *options, "The .tap programs to check");
  check->footer(kRulesHelp);
  return [check, options, argv0]() -> int {
    if (!check->parsed()) return -1;
    return RunConvert(*options, argv0, Mode::kCheck);
  };
}

}  // namespace trelvane

/*
 * Builds the `modify` subcommand, which rewrites the F and S words of converted programs through
 * ModifyPrograms. The runner reads the feed and spindle texts into ModifySettings and checks every
 * program name; any rejected setting or name refuses the whole command before anything is
 * rewritten. The run then reports through RunReport, with no progress line, and Finish picks the
 * exit status.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/printable.h"
#include "cli/run_report.h"
#include "maintenance/modify_outputs.h"
#include "maintenance/modify_settings.h"
#include "maintenance/output_name.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

struct ModifyOptions {
  std::string feed;
  std::string spindle;
  bool strict = false;
  std::vector<std::string> programs;
};

int RunModify(const ModifyOptions& options) {
  ModifySettings settings;
  // A SettingError means the typed values are unusable, so it ends as a usage error, status 2,
  // with no program touched.
  try {
    settings = ReadModifySettings(options.feed, options.spindle);
  } catch (const SettingError& error) {
    std::cerr << "trelvane-cli: " << Printable(error.what()) << "\n";
    return kExitUsage;
  }

  std::vector<OutputProgram> programs;
  bool refused = false;
  // Every argument is checked before stopping, so the user sees all refused names at once.
  for (const std::string& argument : options.programs) {
    const std::filesystem::path path = PathOfText(argument);
    std::string name = path.filename().string();
    // An empty refusal string means the name is accepted.
    if (std::string refusal = OutputNameRefusal(name); !refusal.empty()) {
      std::cerr << "trelvane-cli: " << Printable(argument) << ": " << refusal << "\n";
      refused = true;
      continue;
    }
    // Stored as folder and file name; a bare "A.ncd" gives an empty parent path.
    programs.push_back({path.parent_path(), name});
  }
  // Unlike convert, one refused name stops the whole command, keeping the rewrite all or nothing.
  if (refused) {
    std::cerr << "trelvane-cli: no program was changed\n";
    return kExitUsage;
  }

  // Built with the default window, so this command draws no progress line.
  RunReport report;
  const ModifyResult result =
      ModifyPrograms(programs, settings, NoWindow(), report.cancel(),
                     options.strict ? FindingPolicy::kRefuse : FindingPolicy::kReport,
                     options.strict ? LockPolicy::kRefuse : LockPolicy::kGoOnWithWarning, report.findings());
  RunReport::Ending ending(result.failures);
  ending.cancelled = result.cancelled;
  ending.interrupted = "no program was changed";
  ending.unlocked = result.unlocked;
  // Leftover files are reported as warnings, printed before the failure lines.
  ending.warnings = result.leftovers;
  // Printed only when some program failed, after the failure lines.
  ending.afterFailures = ModifiedSummary(result);
  return report.Finish(ending);
}

}  // namespace

CommandRunner AddModifyCommand(CLI::App& app) {
  auto options = std::make_shared<ModifyOptions>();
  CLI::App* modify = app.add_subcommand(
      "modify",
      "Rewrite the feed (F) and spindle speed (S) of converted .ncd programs in place. Every "
      "program is rewritten into its .tmp first; the programs are replaced only when all of them "
      "were rewritten, so a failure changes none.");
  modify->add_option("-F,--feed", options->feed,
                     "New feed, written exactly as given (\"800.\" stays \"800.\"); 0 or nothing "
                     "keeps the feed");
  modify->add_option("-S,--spindle", options->spindle,
                     "New spindle speed, rounded to a whole number from -32768 to 32767; 0 or "
                     "nothing keeps the speed");
  modify->add_option("programs", options->programs, "The .ncd programs to rewrite, in the order given")
      ->required();
  modify->add_flag("--strict", options->strict,
                   "A cut that takes more than the F or S word, or a folder that cannot be locked, fails "
                   "the command: no program is changed");
  modify->footer(
      "With neither value set, the programs are still rewritten: only their line ends become CR LF. "
      "Each line where a cut took more than the F or S word is reported on standard error as "
      "FILE:LINE: warning: TEXT.");
  return [modify, options]() -> int {
    if (!modify->parsed()) return -1;
    return RunModify(*options);
  };
}

}  // namespace trelvane

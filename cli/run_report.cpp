/*
 * Ends each run's report: ReportWritten flushes a stream and tests its fail state, and Finish
 * prints the remaining report lines in a fixed order before choosing the exit status.
 */
#include "cli/run_report.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/printable.h"

namespace trelvane {

bool ReportWritten(std::ostream& out) {
  out.flush();
  return !out.fail();
}

RunReport::RunReport(RunWindow& window) : findings_(std::cerr, window) {}

int RunReport::Finish(const Ending& ending) {
  findings_.Finish();
  for (const UnlockedFolder& unlocked : ending.unlocked) {
    std::cerr << "trelvane-cli: warning: " << Printable(UnlockedFolderWarning(unlocked)) << "\n";
  }
  for (const std::string& warning : ending.warnings) {
    std::cerr << "trelvane-cli: warning: " << Printable(warning) << "\n";
  }
  for (const EntryFailure& failure : ending.failures) {
    std::cerr << "trelvane-cli: " << Printable(failure.entryName) << ": " << Printable(failure.reason) << "\n";
  }
  // A stopped run returns the signal status before the afterFailures line and before standard
  // error is checked.
  if (ending.cancelled) {
    std::cerr << "trelvane-cli: interrupted; " << ending.interrupted << "\n";
    return interrupt_.ExitStatus();
  }
  if (!ending.failures.empty() && !ending.afterFailures.empty()) {
    std::cerr << "trelvane-cli: " << Printable(ending.afterFailures) << "\n";
  }
  // Checking standard error here makes a lost report count as a failure.
  if (ending.failedBefore || !ending.failures.empty() || !ReportWritten(std::cerr)) return kExitFailed;
  return ending.findingsFail && !findings_.counts().empty() ? kExitFailed : kExitOk;
}

}  // namespace trelvane

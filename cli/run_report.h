#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/findings_output.h"
#include "cli/interrupt.h"
#include "shop/entry.h"
#include "shop/run_window.h"
#include "files/open_file.h"

namespace trelvane {

// Flushes `out` and tells whether everything written to it arrived: false
// when a write failed (a full disk, a closed pipe, 2>/dev/full).
bool ReportWritten(std::ostream& out);

// How a subcommand's run ends, on standard error and in the exit status, the
// same for convert, check and modify: the findings as each program is done,
// then a warning per folder written in without its lock, one line per failure, the word that the run was interrupted, and the
// exit status. While it lives, Ctrl-C, SIGHUP and SIGTERM stop the run
// between lines instead of killing the program.
class RunReport {
 public:
  // `window` is the command's progress line, cleared before findings print.
  explicit RunReport(RunWindow& window = NoWindow());

  // What the run watches to stop, and where it hands each program's findings.
  const CancelToken& cancel() const { return interrupt_.token(); }
  FindingsObserver* findings() { return &findings_; }

  // How the run went, as the command tells it.
  struct Ending {
    explicit Ending(const std::vector<EntryFailure>& runFailures) : failures(runFailures) {}

    const std::vector<EntryFailure>& failures;
    bool cancelled = false;
    const char* interrupted = "";  // what a stopped run leaves, after "interrupted; "
    std::string afterFailures;     // a line closing the failures, or empty
    bool failedBefore = false;     // something was refused before the run
    bool findingsFail = false;     // a finding fails the command (check)
    std::vector<UnlockedFolder> unlocked;  // folders written in without their lock
    std::vector<std::string> warnings;     // anything else the user must hear of (a file left behind)
  };

  // Prints the rest of the report to standard error and returns the exit
  // status: 128 and the signal's number when interrupted, kExitFailed on a
  // failure (or a finding, when they fail the command) or when the report
  // could not be written whole (standard error full or closed: findings and
  // warnings nobody read must not pass for none), else kExitOk.
  int Finish(const Ending& ending);

 private:
  InterruptGuard interrupt_;
  FindingsPrinter findings_;
};

}  // namespace trelvane

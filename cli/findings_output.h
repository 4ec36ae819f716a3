#pragma once

#include <ostream>

#include "shop/findings.h"
#include "shop/run_window.h"

namespace trelvane {

// Prints each program's findings as soon as the program is done, then lets
// go of them: a batch of any size holds one program's findings at a time.
// Each is one line, "FILE:LINE: warning: TEXT", the form compilers use, so
// editors and build logs can jump to the block; a finding about the whole
// program has no line number. The lines stay within BatchFindings' bounds: a
// program whose list is cut ends with a line counting the rest, and Finish()
// counts the programs that got no line at all.
class FindingsPrinter : public FindingsObserver {
 public:
  // `window` shows the progress line, cleared before findings are printed.
  FindingsPrinter(std::ostream& out, RunWindow& window);

  void ProgramChecked(ProgramFindings program) override;

  // After the run: the line for the findings that were not shown, if any.
  void Finish();

  // How many findings and programs the run gave, shown or not.
  const BatchFindings& counts() const { return shown_; }

 private:
  std::ostream& out_;
  RunWindow& window_;
  BatchFindings shown_;  // counts only: each program is released once printed
};

}  // namespace trelvane

/*
 * Prints each finished program's kept findings to the given stream, then has BatchFindings release
 * them, so only the counts remain for Finish.
 */
#include "cli/findings_output.h"

#include <string>
#include <utility>

#include "cli/printable.h"

namespace trelvane {

FindingsPrinter::FindingsPrinter(std::ostream& out, RunWindow& window) : out_(out), window_(window) {}

void FindingsPrinter::ProgramChecked(ProgramFindings program) {
  const ProgramFindings* listed = shown_.Add(std::move(program));
  if (!listed) return;  // past the run's bound: counted for Finish()
  window_.HideProgressBar();  // the next program draws its own
  const std::string file = Printable(listed->path.string());
  for (const Finding& finding : listed->kept) {
    out_ << file;
    if (finding.inputLine != 0) out_ << ":" << finding.inputLine;
    out_ << ": warning: " << Printable(FindingText(finding)) << "\n";
  }
  // E.g. a total of 120 findings with 100 kept adds one line for the 20 more.
  if (listed->total > listed->kept.size()) {
    out_ << file << ": warning: " << FindingCount(listed->total - listed->kept.size()) << " more not listed\n";
  }
  out_.flush();
  // Released only after printing, since listed points into shown_.
  shown_.ReleaseListed();
}

void FindingsPrinter::Finish() {
  if (const std::string unlisted = UnlistedFindingsLine(shown_); !unlisted.empty()) {
    out_ << "trelvane-cli: " << unlisted << "\n";
  }
}

}  // namespace trelvane

#include "cli/findings_output.h"

#include <string>

#include "cli/printable.h"

namespace trelvane {

void PrintFindings(std::ostream& out, const std::vector<ProgramFindings>& programs) {
  for (const ProgramFindings& program : programs) {
    const std::string file = Printable(program.path.string());
    for (const Finding& finding : program.kept) {
      out << file;
      if (finding.inputLine != 0) out << ":" << finding.inputLine;
      out << ": warning: " << Printable(FindingText(finding)) << "\n";
    }
    if (program.total > program.kept.size()) {
      out << file << ": warning: " << FindingCount(program.total - program.kept.size())
          << " more not listed\n";
    }
  }
}

}  // namespace trelvane

/*
 * Copies the footer template's lines to the output in order, leaving out annotation lines.
 */
#include "exact_rules/footer.h"

namespace trelvane {

void WriteFooter(std::string_view footerTemplate, LineWriter& output) {
  ForEachFooterLine(footerTemplate, [&](std::uint64_t, std::string_view line) { output.WriteLine(line); });
}

}  // namespace trelvane

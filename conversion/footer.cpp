/*
 * Writes the footer by copying each line of the held footer template's bytes, leaving annotation
 * lines out.
 */
#include "conversion/footer.h"

#include "conversion/held_template.h"
#include "conversion/template_rules.h"

namespace trelvane {

void WriteFooter(std::string_view footerTemplate, LineWriter& output) {
  ForEachLineOf(footerTemplate, [&](std::string_view line) {
    if (!IsAnnotationLine(line)) output.WriteLine(line);
  });
}

}  // namespace trelvane

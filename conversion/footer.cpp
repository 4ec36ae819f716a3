#include "conversion/footer.h"

#include "files/line_reader.h"
#include "conversion/template_rules.h"

namespace trelvane {

void WriteFooter(ControllerFormat format, const std::filesystem::path& footerTemplatePath,
                 LineWriter& output) {
  if (!UsesTemplates(format)) return;
  WriteFooter(format, OpenFile(footerTemplatePath), output);
}

void WriteFooter(ControllerFormat format, const OpenFile& footerTemplate, LineWriter& output) {
  if (!UsesTemplates(format)) return;
  LineReader footer(footerTemplate);
  std::string_view line;
  while (footer.Next(line)) {
    if (!IsAnnotationLine(line)) output.WriteLine(line);
  }
}

}  // namespace trelvane

/*
 * Adds the line counts of a conversion's templates and input to a running int total that scales
 * the progress bar.
 */
#include "conversion/line_count.h"

#include <climits>

#include "files/line_reader.h"
#include "conversion/template_rules.h"

namespace trelvane {
namespace {

void Add(int& count, long long lines) {
  // The sum is done in long long so the int cannot overflow: a count of INT_MAX - 5 plus 10 stays
  // at INT_MAX.
  long long sum = count + lines;
  count = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

}  // namespace

void CountLines(ControllerFormat format, const std::filesystem::path& appFolder,
                const std::filesystem::path& inputPath, int& runningCount) {
  const bool templates = UsesTemplates(format);
  if (templates) Add(runningCount, CountFileLines(HeaderTemplatePath(appFolder, format)));
  Add(runningCount, CountFileLines(inputPath));
  if (templates) Add(runningCount, CountFileLines(FooterTemplatePath(appFolder, format)));
}

long long CountLines(const OpenFile* headerTemplate, const OpenFile& input, const OpenFile* footerTemplate,
                     int& runningCount) {
  // A null template, as for a format without templates, adds nothing. Only the input's own count
  // is returned.
  if (headerTemplate != nullptr) Add(runningCount, CountFileLines(*headerTemplate));
  const long long lines = CountFileLines(input);
  Add(runningCount, lines);
  if (footerTemplate != nullptr) Add(runningCount, CountFileLines(*footerTemplate));
  return lines;
}

}  // namespace trelvane

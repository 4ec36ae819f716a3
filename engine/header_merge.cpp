#include "engine/header_merge.h"

#include "engine/entry.h"
#include "engine/line_reader.h"
#include "engine/template_rules.h"
#include "engine/text_ops.h"

namespace trelvane {
namespace {

// One pass over the input: one line written for each input line that holds
// `condition`, built by `build(line)` into the output. The lines between are
// skipped over unsplit; a program holds only a handful of them.
template <typename Build>
void InputPass(const std::filesystem::path& inputPath, std::string_view condition,
               const CancelToken& cancel, Build build) {
  LineReader input(inputPath);
  std::string_view line;
  cancel.ThrowIfRequested();
  while (input.NextContaining(condition, line)) {
    cancel.ThrowIfRequested();
    build(line);
  }
}

}  // namespace

std::string_view SpindleDigits(std::string_view line) {
  // 0-based, the range is [size - 7, size - 3): positions size-6 to size-3.
  std::size_t end = line.size() >= 3 ? line.size() - 3 : 0;
  std::size_t begin = line.size() >= 7 ? line.size() - 7 : 0;
  return line.substr(begin, end - begin);
}

void WriteHeader(ControllerFormat format, const std::filesystem::path& headerTemplatePath,
                 const std::filesystem::path& inputPath, std::string_view entryName,
                 std::string_view modelName, LineWriter& output, const CancelToken& cancel) {
  if (!UsesTemplates(format)) return;
  LineReader header(headerTemplatePath);
  const bool fanucLike = format == ControllerFormat::Fanuc || format == ControllerFormat::Mitsubishi;
  std::string_view t;
  while (header.Next(t)) {
    cancel.ThrowIfRequested();
    if (IsAnnotationLine(t)) continue;
    switch (ClassifyHeaderLine(format, t)) {
      case MarkerKind::None:
        output.WriteLine(t);
        break;
      case MarkerKind::ProgramNumber:
        if (modelName.empty()) {
          output.WriteLine(t, "( ", Stem(entryName), ".ncd", " )");
        } else {
          output.WriteLine(t, "( ", modelName, "-", Stem(entryName), ".ncd", " )");
        }
        break;
      case MarkerKind::ToolLength: {
        // The template line is held in the header reader's buffer, which the
        // input pass does not touch: a second reader has its own.
        if (fanucLike) {
          std::string_view cut = WithoutLast(t, 4);
          InputPass(inputPath, "G0 G90", cancel, [&](std::string_view l) {
            output.WriteLine(cut, TailFrom(l, 9), "0", " H01");
          });
        } else if (format == ControllerFormat::Kavrel) {
          std::string_view trimmed = RightTrimmed(t);
          InputPass(inputPath, "G0 G90", cancel, [&](std::string_view l) {
            output.WriteLine(trimmed, TailFrom(l, 9), "0");
          });
        } else {
          InputPass(inputPath, "G0 G90", cancel, [&](std::string_view l) {
            output.WriteLine(t, TailFrom(l, 9), "0");
          });
        }
        break;
      }
      case MarkerKind::Spindle: {
        std::string_view trimmed = RightTrimmed(t);
        InputPass(inputPath, "S", cancel, [&](std::string_view l) {
          output.WriteLine(trimmed, SpindleDigits(l));
        });
        break;
      }
    }
  }
}

}  // namespace trelvane

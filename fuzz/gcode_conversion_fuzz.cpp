// A conversion under the G-code rules over arbitrary templates and program,
// in every format. Whatever the bytes, it either refuses the program, naming
// it (or the template), or writes exactly: the header template's lines, each
// once, with at most the numbers after its letters filled in; the program's
// own lines, as written and in their order, some of them just before the
// header's tool-length line and the rest after the header; then the footer.
// The G-code rules never change a block of the program, nor make one up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "fuzz/fuzz_support.h"

namespace {

using trelvane::ControllerFormat;
using Lines = std::vector<std::string>;

bool Has(std::string_view line, std::string_view text) {
  return !line.empty() && line.find(text) != std::string_view::npos;
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-'; }

// A line without the numbers that follow its letters (blanks between a letter
// and its number too): what filling a template line leaves unchanged.
std::string Shape(std::string_view line) {
  std::string shape;
  bool afterLetter = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (afterLetter && (IsNumberByte(c) || c == ' ' || c == '\t')) {
      // A blank ends the number only when a number has begun.
      if ((c == ' ' || c == '\t') && i > 0 && IsNumberByte(line[i - 1])) afterLetter = false;
      if (c == ' ' || c == '\t') shape += ' ';
      continue;
    }
    afterLetter = IsLetter(c);
    shape += c;
  }
  while (!shape.empty() && shape.back() == ' ') shape.pop_back();
  return shape;
}

bool ToolLengthMarker(ControllerFormat format, const std::string& t) {
  if (format == ControllerFormat::Kavrel) return !Has(t, "O0001") && Has(t, "G43 H1 Z");
  return Has(t, format == ControllerFormat::Siemens ? "M10" : "G43 Z H01");
}

// True when `line` is what the G-code rules may write for template line `t`.
bool FromTemplate(ControllerFormat format, const std::string& t, const std::string& line) {
  if (format == ControllerFormat::Kavrel && Has(t, "O0001")) return line.rfind(t, 0) == 0;
  return line == t || Shape(line) == Shape(t);
}

// True when `lines` appear in `input` in this order, each from a line after the last.
bool InOrderIn(const Lines& lines, const Lines& input) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    while (at < input.size() && input[at] != line) ++at;
    if (at == input.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelvane::fuzz::Input in(data, size);
  const ControllerFormat format = trelvane::kAllFormats[in.Byte() % 5];
  const std::string header = in.LongText();
  const std::string footer = in.LongText();
  const std::string program = in.Rest();

  const std::filesystem::path root = trelvane::fuzz::Scratch() / "gcode";
  const std::filesystem::path app = root / "app", outputs = root / "out";
  std::filesystem::create_directories(app);
  std::filesystem::remove_all(outputs / "");
  std::filesystem::create_directories(outputs);
  trelvane::fuzz::WriteFile(app / trelvane::HeaderTemplateName(format), header);
  trelvane::fuzz::WriteFile(app / trelvane::FooterTemplateName(format), footer);
  trelvane::fuzz::WriteFile(root / "part.tap", program);

  trelvane::ConversionSettings settings;
  settings.format = format;
  settings.appFolder = app;
  settings.outputFolder = outputs;
  settings.rules = trelvane::RuleSet::kGcode;
  const trelvane::RunResult result = trelvane::ConvertPrograms({{root / "part.tap", "part.tap"}}, settings,
                                                               trelvane::NoWindow());
  if (!result.ok()) {
    FUZZ_CHECK(result.failures.size() == 1, "one program, one failure");
    const std::string& reason = result.failures[0].reason;
    FUZZ_CHECK(Has(reason, "part.tap") || Has(reason, trelvane::HeaderTemplateName(format)), reason);
    FUZZ_CHECK(!std::filesystem::exists(outputs / "part.ncd"), reason);
    return 0;
  }

  const Lines written = trelvane::fuzz::SplitLines(trelvane::fuzz::ReadFile(outputs / "part.ncd"));
  const Lines input = trelvane::fuzz::SplitLines(program);
  Lines head, foot;
  if (format != ControllerFormat::UserDefine) {
    for (const std::string& t : trelvane::fuzz::SplitLines(header)) {
      if (!Has(t, "== ")) head.push_back(t);
    }
    for (const std::string& f : trelvane::fuzz::SplitLines(footer)) {
      if (!Has(f, "== ")) foot.push_back(f);
    }
  }
  FUZZ_CHECK(written.size() >= head.size() + foot.size(), "fewer lines than the templates give");
  for (std::size_t i = 0; i < foot.size(); ++i) {
    FUZZ_CHECK(written[written.size() - foot.size() + i] == foot[i], written[written.size() - foot.size() + i]);
  }
  // The header's lines up to its first tool-length line, then the program's
  // lines that come before it, then the rest of the header, then the body.
  std::size_t toolLength = 0;
  while (toolLength < head.size() && !ToolLengthMarker(format, head[toolLength])) ++toolLength;
  for (std::size_t i = 0; i < toolLength; ++i) FUZZ_CHECK(FromTemplate(format, head[i], written[i]), written[i]);
  const std::size_t programLines = written.size() - head.size() - foot.size();
  const std::size_t rest = head.size() - toolLength;
  const std::size_t maxBefore = toolLength < head.size() ? programLines : 0;
  bool fits = false;
  for (std::size_t before = 0; before <= maxBefore && !fits; ++before) {
    bool headerFits = true;
    for (std::size_t i = 0; i < rest && headerFits; ++i) {
      headerFits = FromTemplate(format, head[toolLength + i], written[toolLength + before + i]);
    }
    if (!headerFits) continue;
    Lines own(written.begin() + static_cast<std::ptrdiff_t>(toolLength),
              written.begin() + static_cast<std::ptrdiff_t>(toolLength + before));
    own.insert(own.end(), written.begin() + static_cast<std::ptrdiff_t>(toolLength + before + rest),
               written.end() - static_cast<std::ptrdiff_t>(foot.size()));
    fits = InOrderIn(own, input);
  }
  FUZZ_CHECK(fits, trelvane::fuzz::JoinCrLf(written));
  return 0;
}

// A whole conversion over arbitrary templates, input program, model name and
// entry name, in every format: the converted program must come out exactly as
// the shop's rules, applied the slow and obvious way to the split lines, say.
// This holds the engine's fast paths (block-wise marker passes, the plain
// motion shortcut of the body filter) to the rules themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "files/path_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using trelvane::ControllerFormat;
using trelvane::fuzz::Input;
using Lines = std::vector<std::string>;

// An empty line never matches, not even an empty `text`.
bool Has(std::string_view line, std::string_view text) {
  return !line.empty() && line.find(text) != std::string_view::npos;
}

// Drops the last `k` characters, and a line of `k` or fewer becomes empty: Cut("G43 Z H01", 4)
// gives "G43 Z".
std::string Cut(std::string_view line, std::size_t k) {
  return std::string(line.size() > k ? line.substr(0, line.size() - k) : std::string_view());
}

std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The line from its ninth character on, or empty: "G0 G90 Z5.0" gives "5.0".
std::string TailFrom9(const std::string& line) { return line.size() > 8 ? line.substr(8) : ""; }

// Four characters before the last three; on a short line, those that exist.
std::string Speed(const std::string& line) {
  // Signed lengths let short lines clamp to zero instead of wrapping: "S1200 M03" gives "200 ",
  // "S1200" gives "S1", and "S12" gives nothing.
  const long n = static_cast<long>(line.size());
  const long begin = n - 7 < 0 ? 0 : n - 7;
  const long end = n - 3 < 0 ? 0 : n - 3;
  return line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Body lines holding any of these texts anywhere are left out. The match is by substring, so "M3"
// also drops a line holding "M30".
constexpr std::string_view kDrops[] = {":0001", "G91 G28 X0 Y0 Z0", "G40 G17 G80 G49", "G0 G90 Z",
                                       "T1 M6", "G54 G90 T0", "( ", "G91 G28 Z0", "G49 H0",
                                       "G28 X0 Y0", "M3", "%", "G43 Z"};

// Builds the expected output in three parts: the header template, with its marked lines expanded
// once per matching input line; then the body; then the footer. UserDefine has no templates and
// gets the body alone.
Lines Reference(ControllerFormat format, const Lines& header, const Lines& footer, const Lines& input,
                const std::string& model, const std::string& stem) {
  Lines out;
  const bool templates = format != ControllerFormat::UserDefine;
  const bool fanucLike = format == ControllerFormat::Fanuc || format == ControllerFormat::Mitsubishi;
  if (templates) {
    for (const std::string& t : header) {
      // Template lines holding "== " never reach the output.
      if (Has(t, "== ")) continue;
      bool programNumber = false, toolLength = false, spindle = false;
      if (format == ControllerFormat::Kavrel) {
        programNumber = Has(t, "O0001");
        toolLength = !programNumber && Has(t, "G43 H1 Z");
      } else {
        // A line that holds the tool-length text counts as that, even when it also holds "M03 S".
        toolLength = Has(t, format == ControllerFormat::Siemens ? "M10" : "G43 Z H01");
        spindle = !toolLength && Has(t, "M03 S");
      }
      if (programNumber) {
        // With model "A" and stem "P", this appends "( A-P.ncd )"; an empty model leaves out the
        // "A-".
        out.push_back(t + "( " + (model.empty() ? "" : model + "-") + stem + ".ncd" + " )");
      } else if (toolLength) {
        for (const std::string& l : input) {
          if (!Has(l, "G0 G90")) continue;
          if (format == ControllerFormat::Kavrel) out.push_back(Trimmed(t) + TailFrom9(l) + "0");
          else if (fanucLike) out.push_back(Cut(t, 4) + TailFrom9(l) + "0" + " H01");
          else out.push_back(t + TailFrom9(l) + "0");
        }
      } else if (spindle) {
        for (const std::string& l : input) {
          if (Has(l, "S")) out.push_back(Trimmed(t) + Speed(l));
        }
      } else {
        out.push_back(t);
      }
    }
  }
  for (const std::string& l : input) {
    // "G0" plus the line without its first three and last two characters; a line of five or fewer
    // characters gives plain "G0".
    if (Has(l, "G43 Z")) out.push_back("G0" + (l.size() > 5 ? l.substr(3, l.size() - 5) : ""));
    // Kavrel repeats the whole S line, other template formats repeat it less its last eight
    // characters, and UserDefine adds nothing. The line itself may still follow below.
    if (Has(l, "S")) {
      if (format == ControllerFormat::Kavrel) out.push_back(l);
      else if (templates) out.push_back(Cut(l, 8));
    }
    bool dropped = false;
    for (std::string_view d : kDrops) dropped = dropped || Has(l, d);
    if (!dropped) out.push_back(l);
  }
  if (templates) {
    for (const std::string& f : footer) {
      if (!Has(f, "== ")) out.push_back(f);
    }
  }
  return out;
}

// Kavrel writes the model and the entry name into its program-number
// comment: a control character, "(" or ")" there refuses the program.
bool BreaksTheComment(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // DEL counts as a control character here too.
    if (byte < 0x20 || byte == 0x7F || c == '(' || c == ')') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The first byte modulo 5 picks the format; an empty input picks index 0.
  const ControllerFormat format = trelvane::kAllFormats[in.Byte() % 5];
  const std::string model = in.Text(24);
  // The stem is a plain name: '/' and NUL become '_', and an empty name, "." or ".." becomes
  // "PART".
  const std::string stem = trelvane::fuzz::FileNamePart(in.Text(24), "PART");
  const std::string header = in.LongText();
  const std::string footer = in.LongText();
  const std::string program = in.Rest();

  const std::filesystem::path root = trelvane::fuzz::Scratch() / "conversion";
  const std::filesystem::path app = root / "app", inputs = root / "in", outputs = root / "out";
  std::filesystem::create_directories(app);
  std::filesystem::create_directories(inputs);
  std::filesystem::create_directories(outputs);
  // Clears the outputs of earlier runs, so that the existence check and the read below see only
  // this run's file.
  std::filesystem::remove_all(outputs / "");
  std::filesystem::create_directories(outputs);
  trelvane::fuzz::WriteFile(app / trelvane::HeaderTemplateName(format), header);
  trelvane::fuzz::WriteFile(app / trelvane::FooterTemplateName(format), footer);
  const std::string entry = stem + ".tap";
  trelvane::fuzz::WriteFile(trelvane::Join(inputs, entry), program);

  trelvane::RunResult result =
      trelvane::ConvertPrograms({{trelvane::Join(inputs, entry), entry}}, {format, model, app, outputs}, trelvane::NoWindow());
  // Such a program must be the single failure, with nothing converted and no .ncd left behind.
  if (format == ControllerFormat::Kavrel && (BreaksTheComment(model) || BreaksTheComment(entry))) {
    FUZZ_CHECK(result.failures.size() == 1 && result.converted.empty(), entry);
    FUZZ_CHECK(!std::filesystem::exists(trelvane::Join(outputs, stem + ".ncd")), entry);
    return 0;
  }
  if (!result.ok()) {
    trelvane::fuzz::Fail("conversion failed", result.failures.empty() ? "" : result.failures[0].reason);
  }
  const std::string written = trelvane::fuzz::ReadFile(trelvane::Join(outputs, stem + ".ncd"));
  // Each expected line ends in CR LF, the last included, so an empty reference means an empty
  // file.
  const std::string expected = trelvane::fuzz::JoinCrLf(
      Reference(format, trelvane::fuzz::SplitLines(header), trelvane::fuzz::SplitLines(footer),
                trelvane::fuzz::SplitLines(program), model, stem));
  FUZZ_CHECK(written == expected, written);
  return 0;
}

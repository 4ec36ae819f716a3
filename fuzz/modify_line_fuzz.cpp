// Modify over arbitrary settings and lines. ModifyLine must give exactly what
// the five rules, written out the slow way, give; and with the mode bit set
// the bytes also go through a real Modify of a program file, whose rewritten
// program must be the rules applied to every split line, each ended by CR LF.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "maintenance/modify_line.h"
#include "maintenance/modify_outputs.h"

namespace {

using trelvane::fuzz::Input;

bool Has(std::string_view line, std::string_view text) {
  return !line.empty() && line.find(text) != std::string_view::npos;
}

std::string Cut(const std::string& line, std::size_t k) {
  return line.size() > k ? line.substr(0, line.size() - k) : std::string();
}

std::string Rules(const std::string& line, const trelvane::ModifySettings& settings) {
  if (Has(line, "G1 ")) return line;
  if (trelvane::FeedIsSet(settings) && Has(line, "F")) return Cut(line, 5) + " F" + settings.feedText;
  if (Has(line, "M03S1000")) return line;
  if (settings.spindleSpeed != 0 && Has(line, "S")) {
    return Cut(line, 8) + "S" + std::to_string(settings.spindleSpeed) + " M3";
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.Byte();
  trelvane::ModifySettings settings;
  settings.feedText = in.Text(16);
  settings.spindleSpeed = static_cast<std::int16_t>(in.Byte() << 8 | in.Byte());
  const std::string bytes = in.Rest();

  const std::string once = trelvane::ModifyLine(bytes, settings);
  FUZZ_CHECK(once == Rules(bytes, settings), once);

  if (mode & 1) {
    const std::filesystem::path folder = trelvane::fuzz::Scratch() / "modify";
    std::filesystem::create_directories(folder);
    const std::string name = (mode & 2) ? "PART.NCD" : "PART.ncd";
    std::filesystem::remove(folder / "PART.NCD");
    std::filesystem::remove(folder / "PART.ncd");
    trelvane::fuzz::WriteFile(folder / name, bytes);
    trelvane::ModifyResult result = trelvane::ModifyOutputs(folder, {name}, settings);
    if (!result.ok()) {
      trelvane::fuzz::Fail("Modify failed", result.failures.empty() ? "" : result.failures[0].reason);
    }
    std::vector<std::string> expected;
    for (const std::string& line : trelvane::fuzz::SplitLines(bytes)) expected.push_back(Rules(line, settings));
    const std::string written = trelvane::fuzz::ReadFile(folder / "PART.ncd");
    FUZZ_CHECK(written == trelvane::fuzz::JoinCrLf(expected), written);
    FUZZ_CHECK(!std::filesystem::exists(folder / "PART.tmp"), name);
  }
  return 0;
}

#include "gcode/gcode_block.h"

#include <cmath>
#include <cstdio>

namespace trelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


// The number that starts at `at`: an optional sign, digits and at most one
// point, with a digit somewhere. Returns its end, or `at` when none starts there.
std::size_t NumberEnd(std::string_view line, std::size_t at) {
  std::size_t i = at;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < line.size(); ++i) {
    if (IsDigit(line[i])) {
      digit = true;
    } else if (line[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digit ? i : at;
}

// What a number NumberEnd found says. Codes, tools, registers and speeds are
// compared by it; every number copied keeps its text.
double ValueOf(std::string_view number) {
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  double value = 0;
  double scale = 0;  // 0 before the point, then the place of the next digit
  for (char c : number) {
    if (c == '.') {
      scale = 0.1;
    } else if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      value += (c - '0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

}  // namespace

bool GcodeWord::Is(char l, double code) const { return letter == l && !number.empty() && Same(value, code); }

bool GcodeBlock::Readable() const {
  if (unreadableAt != kReadable) return false;
  for (const GcodeWord& word : words) {
    if (word.number.empty()) return false;
  }
  return true;
}

const GcodeWord* GcodeBlock::Find(char letter) const {
  for (const GcodeWord& word : words) {
    if (word.letter == letter) return &word;
  }
  return nullptr;
}

int GcodeBlock::Count(char letter) const {
  int count = 0;
  for (const GcodeWord& word : words) count += word.letter == letter;
  return count;
}

bool GcodeBlock::Has(char letter, double code) const {
  for (const GcodeWord& word : words) {
    if (word.Is(letter, code)) return true;
  }
  return false;
}

bool GcodeBlock::HasAnyOf(std::string_view letters) const {
  for (const GcodeWord& word : words) {
    if (letters.find(word.letter) != std::string_view::npos) return true;
  }
  return false;
}

void ReadGcodeBlock(std::string_view line, GcodeBlock& block) {
  block.tapeMark = block.programNumber = block.blockDelete = block.blockNumber = block.comment = false;
  block.words.clear();
  block.unreadableAt = GcodeBlock::kReadable;

  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '%') {
    // A tape mark; whatever follows it on the line is the controller's to ignore.
    block.tapeMark = true;
    return;
  }
  if (i < line.size() && line[i] == '/') {
    block.blockDelete = true;
    ++i;
    if (i < line.size() && IsDigit(line[i])) ++i;  // the switch of "/2"
  }
  bool first = true;  // nothing but blanks, comments or the block number met yet
  std::size_t programNumberAt = GcodeBlock::kReadable;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (c == '(') {
      block.comment = true;
      const std::size_t close = line.find(')', i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
      continue;
    }
    if (c == ';') {
      block.comment = true;
      break;
    }
    if (c == ':' && first) {
      // The program number as older posts write it: ":0001".
      const std::size_t end = NumberEnd(line, i + 1);
      if (end == i + 1) {
        block.unreadableAt = i;
        return;
      }
      programNumberAt = i;
      first = false;
      i = end;
      continue;
    }
    if (!IsLetter(c)) {
      block.unreadableAt = i;
      return;
    }
    GcodeWord word;
    word.letter = Upper(c);
    word.at = i;
    std::size_t j = i + 1;
    while (j < line.size() && IsBlank(line[j])) ++j;
    const std::size_t end = NumberEnd(line, j);
    if (end == j) {
      word.numberAt = word.numberEnd = i + 1;
      i = i + 1;
    } else {
      word.numberAt = j;
      word.numberEnd = end;
      word.number = line.substr(j, end - j);
      word.value = ValueOf(word.number);
      i = end;
    }
    if (word.letter == 'N' && !word.number.empty()) {
      block.blockNumber = true;
      continue;
    }
    if (word.letter == 'O' && first && !word.number.empty()) {
      programNumberAt = word.at;
      first = false;
      continue;
    }
    first = false;
    block.words.push_back(word);
  }
  if (programNumberAt != GcodeBlock::kReadable) {
    if (block.words.empty()) {
      block.programNumber = true;
    } else {
      // "O1000 G0 X1." or ":1 M3": a program number is a block of its own.
      block.unreadableAt = programNumberAt;
    }
  }
}

// --- Modal state ---------------------------------------------------------------

const char* ModalGroupName(ModalGroup group) {
  switch (group) {
    case ModalGroup::kMotion: return "motion";
    case ModalGroup::kDistance: return "distance mode";
    case ModalGroup::kUnits: return "units";
    case ModalGroup::kPlane: return "plane";
    case ModalGroup::kWorkOffset: return "work offset";
    case ModalGroup::kFeedMode: return "feed mode";
  }
  return "mode";
}

std::optional<ModalGroup> GroupOf(double g, bool siemensUnits) {
  const auto is = [g](double code) { return Same(g, code); };
  if (is(0) || is(1) || is(2) || is(3) || IsCuttingMotion(g)) return ModalGroup::kMotion;
  if (is(90) || is(91)) return ModalGroup::kDistance;
  if (is(20) || is(21)) return ModalGroup::kUnits;
  if (siemensUnits && (is(70) || is(71))) return ModalGroup::kUnits;
  if (is(17) || is(18) || is(19)) return ModalGroup::kPlane;
  if (is(54) || is(55) || is(56) || is(57) || is(58) || is(59)) return ModalGroup::kWorkOffset;
  if (is(93) || is(94) || is(95)) return ModalGroup::kFeedMode;
  return std::nullopt;
}

double NormalisedUnits(double g) {
  if (Same(g, 70)) return 20;
  if (Same(g, 71)) return 21;
  return g;
}

void ModalState::Apply(const GcodeBlock& block, bool siemensUnits) {
  for (const GcodeWord& word : block.words) {
    if (word.letter != 'G' || word.number.empty()) continue;
    std::optional<double>& motion = value[static_cast<std::size_t>(ModalGroup::kMotion)];
    if (Same(word.value, 80)) {
      // Ends a cycle; what moves next is the program's to say again.
      if (motion && IsCuttingMotion(*motion) && !Same(*motion, 1) && !Same(*motion, 2) && !Same(*motion, 3)) {
        motion.reset();
      }
      continue;
    }
    if (const std::optional<ModalGroup> group = GroupOf(word.value, siemensUnits)) {
      value[static_cast<std::size_t>(*group)] = *group == ModalGroup::kUnits ? NormalisedUnits(word.value) : word.value;
    }
  }
}

bool IsCuttingMotion(double motion) {
  return Same(motion, 1) || Same(motion, 2) || Same(motion, 3) || Same(motion, 73) || Same(motion, 74) ||
         Same(motion, 76) || (motion > 80.5 && motion < 89.5 && Same(motion, std::round(motion)));
}

std::array<bool, kModalGroups> GroupsReliedOn(const GcodeBlock& block, std::optional<double> motion,
                                              bool siemensUnits) {
  std::array<bool, kModalGroups> relied{};
  const auto rely = [&relied](ModalGroup group) { relied[static_cast<std::size_t>(group)] = true; };
  std::array<bool, kModalGroups> sets{};
  for (const GcodeWord& word : block.words) {
    if (word.letter != 'G' || word.number.empty()) continue;
    if (const std::optional<ModalGroup> group = GroupOf(word.value, siemensUnits)) {
      sets[static_cast<std::size_t>(*group)] = true;
    }
  }
  const bool setsMotion = sets[static_cast<std::size_t>(ModalGroup::kMotion)];
  // G28, G30 and G53 move by machine or reference positions of their own.
  const bool ownPositions = block.Has('G', 28) || block.Has('G', 30) || block.Has('G', 53);
  if (block.HasAnyOf(kAxisLetters) && !ownPositions) {
    rely(ModalGroup::kDistance);
    rely(ModalGroup::kUnits);
    rely(ModalGroup::kWorkOffset);
    if (!setsMotion) rely(ModalGroup::kMotion);
    if (motion && !Same(*motion, 0) && !Same(*motion, 1)) rely(ModalGroup::kPlane);
  }
  if (block.HasAnyOf("IJKR") && !ownPositions) rely(ModalGroup::kPlane);
  if (block.Find('F') != nullptr) {
    rely(ModalGroup::kUnits);
    rely(ModalGroup::kFeedMode);
  }
  // A mode the block sets itself is the one it runs under.
  for (std::size_t g = 0; g < kModalGroups; ++g) relied[g] = relied[g] && !sets[g];
  return relied;
}

std::string ModeText(ModalGroup group, std::optional<double> value) {
  if (!value) return "no " + std::string(ModalGroupName(group)) + " set";
  char code[16];
  if (Same(*value, std::round(*value))) {
    std::snprintf(code, sizeof code, "G%d", static_cast<int>(std::round(*value)));
  } else {
    std::snprintf(code, sizeof code, "G%.1f", *value);
  }
  const auto named = [&code](const char* name) { return std::string(code) + " (" + name + ")"; };
  switch (group) {
    case ModalGroup::kDistance: return named(Same(*value, 90) ? "absolute" : "incremental");
    case ModalGroup::kUnits: return named(Same(*value, 20) ? "inch" : "millimetre");
    case ModalGroup::kMotion:
      return named(Same(*value, 0) ? "rapid" : Same(*value, 1) ? "feed" : Same(*value, 2) || Same(*value, 3) ? "arc" : "cycle");
    default: return std::string(code);
  }
}

}  // namespace trelvane

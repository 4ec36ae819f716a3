#include "maintenance/modify_line.h"

#include "shop/block_words.h"
#include "shop/spindle_block.h"
#include "files/byte_scan.h"
#include "shop/text_ops.h"

namespace trelvane {
namespace {

// A feed word at the end of a block is " F" and four digits: " F100".
constexpr std::size_t kFeedCut = 5;

// The texts the rules look for.
constexpr std::string_view kMotionBlock = "G1 ";     // rule 1
constexpr std::string_view kFeedLetter = "F";        // rule 2
constexpr std::string_view kKeptSpeed = "M03S1000";  // rule 3
constexpr std::string_view kSpindleText = "S";       // rule 4

// The first bytes of those texts: a line holding none of them meets no rule
// but the last and stays as it is, which one scan tells.
using RuleStarts = scan::ByteSet<'G', 'F', 'M', 'S'>;
constexpr bool StartsARule(std::string_view text) {
  return RuleStarts::kTable[static_cast<unsigned char>(text[0])] &&
         LineModifier::kRuleStarts.find(text[0]) != std::string_view::npos;
}
static_assert(StartsARule(kMotionBlock) && StartsARule(kFeedLetter) && StartsARule(kKeptSpeed) &&
                  StartsARule(kSpindleText),
              "the pre-check must know the first byte of every text a rule looks for");

ModifiedLine Unchanged(std::string_view line) { return {line, "", "", ""}; }

}  // namespace

std::string ModifiedLine::Joined() const {
  std::string line;
  line.reserve(kept.size() + letter.size() + value.size() + suffix.size());
  for (std::string_view piece : {kept, letter, value, suffix}) {
    if (!piece.empty()) line.append(piece);
  }
  return line;
}

LineModifier::LineModifier(const ModifySettings& settings)
    : feedText_(settings.feedText),
      spindleDigits_(std::to_string(settings.spindleSpeed)),
      feedSet_(FeedIsSet(settings)),
      spindleSet_(SpindleIsSet(settings)) {}

ModifiedLine LineModifier::Apply(std::string_view line) const {
  return Apply(line, scan::ContainsAny<RuleStarts>(line));
}

ModifiedLine LineModifier::Apply(std::string_view line, bool holdsRuleStart) const {
  if (!holdsRuleStart) return Unchanged(line);  // most motion blocks
  if (Contains(line, kMotionBlock)) return Unchanged(line);
  if (feedSet_ && Contains(line, kFeedLetter)) {
    return {WithoutLast(line, kFeedCut), " F", feedText_, ""};
  }
  if (Contains(line, kKeptSpeed)) return Unchanged(line);
  if (spindleSet_ && Contains(line, kSpindleText)) {
    return {WithoutLast(line, kSpindleWordLength), "S", spindleDigits_, kSpindleWordEnd};
  }
  return Unchanged(line);
}

std::optional<FindingKind> ModifyMisfire(std::string_view line, const ModifiedLine& modified) {
  if (modified.letter.empty()) return std::nullopt;  // the line stays as it was
  const std::string_view removed = line.substr(modified.kept.size());
  if (modified.letter == " F") {
    if (IsWholeWord(removed, 'F')) return std::nullopt;
    return FindingKind::kModifyFeedCut;
  }
  // Any speed word that is all of the cut (kModifySpindleWord, shop/spindle_block.h).
  if (EndsInSpindleWord(removed, kModifySpindleWord)) return std::nullopt;
  return FindingKind::kModifySpindleCut;
}

std::string ModifyLine(std::string_view line, const ModifySettings& settings) {
  return LineModifier(settings).Apply(line).Joined();
}

}  // namespace trelvane

#include "maintenance/modify_line.h"

#include "engine/byte_scan.h"
#include "engine/text_ops.h"

namespace trelvane {
namespace {

// A feed word at the end of a block is " F" and four digits: " F100".
constexpr std::size_t kFeedCut = 5;
// A spindle word at the end of a block is "S1000 M3".
constexpr std::size_t kSpindleCut = 8;

// The texts the rules look for.
constexpr std::string_view kMotionBlock = "G1 ";     // rule 1
constexpr std::string_view kFeedLetter = "F";        // rule 2
constexpr std::string_view kKeptSpeed = "M03S1000";  // rule 3
constexpr std::string_view kSpindleLetter = "S";     // rule 4

// The first bytes of those texts: a line holding none of them meets no rule
// but the last and stays as it is, which one scan tells.
using RuleStarts = scan::ByteSet<'G', 'F', 'M', 'S'>;
constexpr bool StartsARule(std::string_view text) {
  return RuleStarts::kTable[static_cast<unsigned char>(text[0])] &&
         LineModifier::kRuleStarts.find(text[0]) != std::string_view::npos;
}
static_assert(StartsARule(kMotionBlock) && StartsARule(kFeedLetter) && StartsARule(kKeptSpeed) &&
                  StartsARule(kSpindleLetter),
              "the pre-check must know the first byte of every text a rule looks for");

// Empty pieces still point somewhere: the line writer copies every piece with
// memcpy, which must never be handed a null pointer, even for no bytes.
constexpr std::string_view kNothing("", 0);

std::string_view Piece(std::string_view text) { return text.data() ? text : kNothing; }

ModifiedLine Unchanged(std::string_view line) { return {Piece(line), kNothing, kNothing, kNothing}; }

}  // namespace

std::string ModifiedLine::Joined() const {
  std::string line;
  line.reserve(kept.size() + letter.size() + value.size() + suffix.size());
  line.append(kept).append(letter).append(value).append(suffix);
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
    return {Piece(WithoutLast(line, kFeedCut)), " F", feedText_, kNothing};
  }
  if (Contains(line, kKeptSpeed)) return Unchanged(line);
  if (spindleSet_ && Contains(line, kSpindleLetter)) {
    return {Piece(WithoutLast(line, kSpindleCut)), "S", spindleDigits_, " M3"};
  }
  return Unchanged(line);
}

std::string ModifyLine(std::string_view line, const ModifySettings& settings) {
  return LineModifier(settings).Apply(line).Joined();
}

}  // namespace trelvane

#include "maintenance/modify_line.h"

#include "engine/text_ops.h"

namespace trelvane {
namespace {

// A feed word at the end of a block is " F" and four digits: " F100".
constexpr std::size_t kFeedCut = 5;
// A spindle word at the end of a block is "S1000 M3".
constexpr std::size_t kSpindleCut = 8;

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
  if (Contains(line, "G1 ")) return Unchanged(line);
  if (feedSet_ && Contains(line, "F")) {
    return {Piece(WithoutLast(line, kFeedCut)), " F", feedText_, kNothing};
  }
  if (Contains(line, "M03S1000")) return Unchanged(line);
  if (spindleSet_ && Contains(line, "S")) {
    return {Piece(WithoutLast(line, kSpindleCut)), "S", spindleDigits_, " M3"};
  }
  return Unchanged(line);
}

std::string ModifyLine(std::string_view line, const ModifySettings& settings) {
  return LineModifier(settings).Apply(line).Joined();
}

}  // namespace trelvane

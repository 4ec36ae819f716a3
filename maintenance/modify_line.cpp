#include "maintenance/modify_line.h"

#include "engine/text_ops.h"

namespace trelvane {
namespace {

// A feed word at the end of a block is " F" and four digits: " F100".
constexpr std::size_t kFeedCut = 5;
// A spindle word at the end of a block is "S1000 M3".
constexpr std::size_t kSpindleCut = 8;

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
  if (Contains(line, "G1 ")) return {line, {}, {}, {}};
  if (feedSet_ && Contains(line, "F")) return {WithoutLast(line, kFeedCut), " F", feedText_, {}};
  if (Contains(line, "M03S1000")) return {line, {}, {}, {}};
  if (spindleSet_ && Contains(line, "S")) {
    return {WithoutLast(line, kSpindleCut), "S", spindleDigits_, " M3"};
  }
  return {line, {}, {}, {}};
}

std::string ModifyLine(std::string_view line, const ModifySettings& settings) {
  return LineModifier(settings).Apply(line).Joined();
}

}  // namespace trelvane

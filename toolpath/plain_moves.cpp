#include "toolpath/plain_moves.h"

#include <array>

namespace trelvane {
namespace {

// The place of each digit after the point as the block reader works it out
// (0.1, then divided by ten for each next digit), worked out once: the
// same numbers to the last bit, without a division per digit.
constexpr std::size_t kPlaces = 24;
const std::array<double, kPlaces> kPlace = [] {
  std::array<double, kPlaces> place{};
  double scale = 0.1;
  for (double& p : place) {
    p = scale;
    scale /= 10;
  }
  return place;
}();

// A plain block's words: X Y Z F (each at most once) and G0 or G1.
struct PlainBlock {
  bool has[3] = {false, false, false};
  double axis[3] = {0, 0, 0};
  bool hasFeed = false;
  double feed = 0;
  int motion = kNoCode;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Reads `line` as a plain block; false for anything else (a comment, a block
// number, another letter, a word twice, a number the block reader would read
// otherwise). Numbers are worked out as the block reader works them out, to
// the last bit.
bool ReadPlain(std::string_view line, PlainBlock& block) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  bool any = false;
  while (i < n) {
    const char letter = line[i];
    if (Blank(letter)) {
      ++i;
      continue;
    }
    int slot;
    switch (letter) {
      case 'X': slot = 0; break;
      case 'Y': slot = 1; break;
      case 'Z': slot = 2; break;
      case 'F': slot = 3; break;
      case 'G': slot = 4; break;
      default: return false;
    }
    ++i;
    bool negative = false;
    if (i < n && (line[i] == '-' || line[i] == '+')) {
      negative = line[i] == '-';
      ++i;
    }
    double value = 0;
    std::size_t places = 0;  // digits after the point so far
    bool digit = false, point = false;
    for (; i < n; ++i) {
      const char c = line[i];
      if (Digit(c)) {
        digit = true;
        if (!point) {
          value = value * 10 + (c - '0');
        } else {
          if (places == kPlaces) return false;  // the model reads it
          value += (c - '0') * kPlace[places++];
        }
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (!digit) return false;
    if (i < n && !Blank(line[i]) && !(line[i] >= 'A' && line[i] <= 'Z')) return false;
    if (negative) value = -value;
    if (slot < 3) {
      if (block.has[slot]) return false;
      block.has[slot] = true;
      block.axis[slot] = value;
    } else if (slot == 3) {
      if (block.hasFeed) return false;
      block.hasFeed = true;
      block.feed = value;
    } else {
      const int code = CodeOf(value);
      if (block.motion != kNoCode || (code != 0 && code != 10)) return false;
      block.motion = code;
    }
    any = true;
  }
  return any;
}

}  // namespace

PlainMoveRunner::PlainMoveRunner(MachineSink& sink, ModelOptions options) : sink_(sink), model_(sink, options) {}

const MachineState& PlainMoveRunner::state() {
  if (modelBehind_) return shadow_;
  return model_.state();
}

ControllerModel::Carried PlainMoveRunner::carried() {
  ControllerModel::Carried carried = model_.carried();
  if (modelBehind_) carried.state = shadow_;
  return carried;
}

void PlainMoveRunner::Resume(const ControllerModel::Carried& carried) {
  model_.Resume(carried);
  modelBehind_ = false;
  shadowBehind_ = true;
}

void PlainMoveRunner::Run(std::string_view line, std::uint64_t number) {
  if (RunPlain(line, number)) {
    ++plainLines_;
    return;
  }
  if (modelBehind_) {
    model_.SetState(shadow_);
    modelBehind_ = false;
  }
  model_.Run(line, number);
  shadowBehind_ = true;
}

bool PlainMoveRunner::RunPlain(std::string_view line, std::uint64_t number) {
  PlainBlock block;
  if (!ReadPlain(line, block)) return false;
  if (shadowBehind_) {
    shadow_ = model_.state();
    shadowBehind_ = false;
  }
  MachineState& s = shadow_;
  const int motion = block.motion != kNoCode ? block.motion : s.modes.motion;
  // Only absolute G0 and G1 moves: the rest is the model's.
  if (s.modes.distance != 900 || (motion != 0 && motion != 10)) return false;
  modelBehind_ = true;
  if (block.hasFeed) s.feed = Known::Of(block.feed);
  s.modes.motion = motion;
  if (!block.has[0] && !block.has[1] && !block.has[2]) return true;
  Move& mv = event_.move;
  mv.kind = motion == 10 ? Move::Kind::kFeed : Move::Kind::kRapid;
  mv.start = s.position;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (block.has[axis]) s.position[axis] = {AxisPosition::Kind::kWork, block.axis[axis]};
  }
  mv.end = mv.via = s.position;
  mv.plane = s.modes.plane;
  event_.kind = MachineEvent::Kind::kMove;
  event_.line = number;
  event_.value = 0;
  event_.text = {};
  sink_.OnEvent(event_, s);
  return true;
}

}  // namespace trelvane

#include "bench/cam_program.h"

#include <string>

namespace trelvane::bench {
namespace {

// xorshift64: a fixed starting state gives the same program on every machine.
class Random {
 public:
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Appends a coordinate given in micrometres as millimetres with three
// decimals, the way the posts write them ("X12.345", "Z-0.250").
void AppendAxis(std::string& line, char axis, std::int64_t micrometres) {
  line += axis;
  if (micrometres < 0) {
    line += '-';
    micrometres = -micrometres;
  }
  line += std::to_string(micrometres / 1000);
  line += '.';
  const auto fraction = static_cast<int>(micrometres % 1000);
  line += static_cast<char>('0' + fraction / 100);
  line += static_cast<char>('0' + fraction / 10 % 10);
  line += static_cast<char>('0' + fraction % 10);
}

constexpr std::int64_t kFieldSize = 120000;   // a 120 mm square
constexpr std::int64_t kStep = 200;           // along a row
constexpr std::int64_t kStepOver = 300;       // between rows
constexpr std::int64_t kLayerDepth = 500;     // each pass over the field goes deeper
constexpr int kFeeds[] = {1200, 1500, 1800, 2400};

// A dome with a little tool-path noise, below the layer's depth.
std::int64_t Height(std::int64_t x, std::int64_t y, int layer, Random& random) {
  const std::int64_t dx = x - kFieldSize / 2;
  const std::int64_t dy = y - kFieldSize / 2;
  return -layer * kLayerDepth - (dx * dx + dy * dy) / 400000 - static_cast<std::int64_t>(random.Next() % 7);
}

}  // namespace

void GenerateCamProgram(std::uint64_t targetBytes, const std::function<void(std::string_view)>& emit,
                        MotionStyle style) {
  std::uint64_t written = 0;
  auto put = [&](std::string_view line) {
    emit(line);
    written += line.size() + 2;
  };
  for (std::string_view line :
       {"%", ":0001", "( FINISH 3D BALL R3 )", "G91 G28 X0 Y0 Z0", "G40 G17 G80 G49", "T1 M6",
        "G54 G90 T0", "G0 X0. Y0.", "G43 Z25. H1", "G97 S9000 M3", "G0 G90 Z3.", "G1 Z-0.500 F300"}) {
    put(line);
  }

  Random random;
  std::string line;
  for (int layer = 1; written < targetBytes; ++layer) {
    if (layer > 1) {
      // Lift, back to the corner, plunge to the next layer.
      put("G0 Z5.");
      put("G0 X0. Y0.");
      line = "G1 ";
      AppendAxis(line, 'Z', Height(0, 0, layer, random));
      line += " F300";
      put(line);
    }
    for (std::int64_t y = 0; y <= kFieldSize && written < targetBytes; y += kStepOver) {
      const bool forward = (y / kStepOver) % 2 == 0;
      for (std::int64_t i = 0; i <= kFieldSize / kStep; ++i) {
        const std::int64_t x = forward ? i * kStep : kFieldSize - i * kStep;
        line.clear();
        if (i == 0 || style == MotionStyle::G1OnEveryMove) line = "G1 ";
        AppendAxis(line, 'X', x);
        line += ' ';
        AppendAxis(line, 'Y', y);
        line += ' ';
        AppendAxis(line, 'Z', Height(x, y, layer, random));
        if (i == 0 || random.Next() % 512 == 0) {
          line += " F";
          line += std::to_string(kFeeds[random.Next() % 4]);
        }
        put(line);
      }
    }
  }

  for (std::string_view last : {"G0 Z25.", "M5", "G91 G28 Z0", "G49 H0", "G28 X0 Y0", "M30", "%"}) {
    put(last);
  }
}

}  // namespace trelvane::bench

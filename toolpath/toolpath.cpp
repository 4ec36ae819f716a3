#include "toolpath/toolpath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <thread>

#include "files/line_reader.h"
#include "files/open_file.h"
#include "shop/findings.h"
#include "toolpath/plain_moves.h"

namespace trelvane {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCos30 = 0.86602540378443864676;
constexpr double kSin30 = 0.5;

// A point in program units.
using Point = std::array<double, 3>;

// The nearest whole number, halves away from zero (as std::lround, which
// the library does not inline: a call for every pixel).
inline long long Round(double x) {
  return x >= 0 ? static_cast<long long>(x + 0.5) : -static_cast<long long>(0.5 - x);
}

bool KnownInWork(const Position& p) {
  return p[kX].kind == AxisPosition::Kind::kWork && p[kY].kind == AxisPosition::Kind::kWork &&
         p[kZ].kind == AxisPosition::Kind::kWork;
}
Point PointOf(const Position& p) { return {p[kX].value, p[kY].value, p[kZ].value}; }


// What one drawn move is cut into: straight pieces, each rapid (dashed) or not.
class SegmentTarget {
 public:
  virtual ~SegmentTarget() = default;
  // A move of `line` begins: its pieces follow.
  virtual void BeginMove(std::uint64_t line, int tool) = 0;
  virtual void Segment(const Point& a, const Point& b, bool rapid) = 0;
};

// The model's moves as straight pieces, with the checks that refuse a
// program this cannot draw. The same for every pass, so every pass sees the
// same pieces (an arc's are finer where the picture's scale asks for it).
class PathSink : public MachineSink {
 public:
  explicit PathSink(SegmentTarget& target) : target_(target) {}

  // The longest angle one piece of an arc spans, in radians.
  void SetArcStep(double radians) { arcStep_ = radians; }
  // The size of a program unit in pixels, for finer arcs; 0 before the fit.
  void SetScale(double pixelsPerUnit) { scale_ = pixelsPerUnit; }

  bool refused() const { return refusedLine_ != 0; }
  std::uint64_t refusedLine() const { return refusedLine_; }
  std::string refusal() const { return "line " + std::to_string(refusedLine_) + ": " + why_; }
  ToolpathSummary& summary() { return summary_; }
  // Where the first cut starts.
  bool firstCut() const { return summary_.firstCut; }

  void OnEvent(const MachineEvent& event, const MachineState& state) override {
    if (refused()) return;
    if (event.kind == MachineEvent::Kind::kUnmodelled) {
      Refuse(event.line, "the model cannot run this block: " + std::string(QuotedStart(event.text)));
      return;
    }
    if (event.kind != MachineEvent::Kind::kMove) return;
    const Move& mv = event.move;
    if (mv.ByMachine()) return;  // its end is not known in work coordinates
    if (!KnownInWork(mv.start) || !KnownInWork(mv.end)) return;
    const Modes& m = state.modes;
    if (m.rotation || m.scaling || m.mirror || m.polar) {
      Refuse(event.line, std::string("the plot cannot draw a move under ") +
                             (m.rotation  ? "a rotation (G68)"
                              : m.scaling ? "scaling (G51)"
                              : m.mirror  ? "a mirror image (G51.1)"
                                          : "polar coordinates (G16)"));
      return;
    }
    const Point a = PointOf(mv.start), b = PointOf(mv.end);
    Point cutStart = a;
    switch (mv.kind) {
      case Move::Kind::kRapid:
      case Move::Kind::kFeed:
        if (!Units(event.line, m.units)) return;
        Begin(event.line, state);
        target_.Segment(a, b, mv.kind == Move::Kind::kRapid);
        break;
      case Move::Kind::kArcCw:
      case Move::Kind::kArcCcw:
        if (!ArcKnown(mv)) return;
        if (!Units(event.line, m.units)) return;
        Begin(event.line, state);
        Arc(mv, a, b);
        break;
      case Move::Kind::kCycle: {
        // The hole's bottom is known only in absolute mode, with the cycle's Z.
        if (m.distance != 900 || !m.cycleZ.known) return;
        if (!Units(event.line, m.units)) return;
        Begin(event.line, state);
        const Point over{b[0], b[1], a[2]};
        const double top = m.cycleR.known ? m.cycleR.value : a[2];
        const Point atR{b[0], b[1], top};
        const Point bottom{b[0], b[1], m.cycleZ.value};
        target_.Segment(a, over, true);
        if (top != a[2]) target_.Segment(over, atR, true);
        target_.Segment(atR, bottom, false);
        target_.Segment(bottom, b, true);
        cutStart = atR;
        break;
      }
      default:
        return;
    }
    if (mv.Cuts() && !summary_.firstCut) {
      summary_.firstCut = true;
      summary_.firstCutLine = event.line;
      for (int i = 0; i < 3; ++i) summary_.firstCutAt[i] = cutStart[i];
    }
  }

 private:
  void Refuse(std::uint64_t line, std::string why) {
    refusedLine_ = line;
    why_ = std::move(why);
  }

  // One unit for the whole picture.
  bool Units(std::uint64_t line, int units) {
    if (units == kNoCode) return true;
    if (summary_.units == kNoCode) {
      summary_.units = units;
      unitsLine_ = line;
      return true;
    }
    if (summary_.units == units) return true;
    RefuseUnits(line, units);
    return false;
  }
  void RefuseUnits(std::uint64_t line, int units) {
    Refuse(line, std::string("the program changes its units to ") + (units == 200 ? "inch" : "mm") +
                     " while it moves; the plot draws in one unit");
  }

  void Begin(std::uint64_t line, const MachineState& state) {
    ++summary_.moves;
    // The tool changes seldom: worked out again only when it does.
    if (state.tool.known != toolKnown_ || state.tool.value != toolValue_) {
      toolKnown_ = state.tool.known;
      toolValue_ = state.tool.value;
      tool_ = state.tool.known && state.tool.value > 0.5 ? static_cast<int>(std::lround(state.tool.value)) : kNoTool;
      if (!std::binary_search(summary_.tools.begin(), summary_.tools.end(), tool_)) {
        summary_.tools.insert(std::upper_bound(summary_.tools.begin(), summary_.tools.end(), tool_), tool_);
      }
    }
    target_.BeginMove(line, tool_);
  }

  static bool PlaneOf(int plane, std::size_t& first, std::size_t& second, std::size_t& normal) {
    switch (plane) {
      case 170: first = kX, second = kY, normal = kZ; return true;
      case 180: first = kZ, second = kX, normal = kY; return true;
      case 190: first = kY, second = kZ, normal = kX; return true;
      default: return false;
    }
  }

  static bool ArcKnown(const Move& mv) {
    std::size_t f = kX, s = kY, n = kZ;
    if (!PlaneOf(mv.plane, f, s, n)) return false;
    return mv.centre[f].known && mv.centre[s].known;
  }

  // The arc in its plane, counter-clockwise for G3 and clockwise for G2 as
  // seen from the plane's normal, the normal axis moving evenly (a helix).
  // Pieces span at most the arc step (and less where one pixel asks), and
  // break at every quarter of the circle, so the extent is exact.
  void Arc(const Move& mv, const Point& a, const Point& b) {
    std::size_t f = kX, s = kY, n = kZ;
    PlaneOf(mv.plane, f, s, n);
    const double cf = mv.centre[f].value, cs = mv.centre[s].value;
    const double r0 = std::hypot(a[f] - cf, a[s] - cs), r1 = std::hypot(b[f] - cf, b[s] - cs);
    const double t0 = std::atan2(a[s] - cs, a[f] - cf);
    const double t1 = std::atan2(b[s] - cs, b[f] - cf);
    const bool ccw = mv.kind == Move::Kind::kArcCcw;
    double sweep = ccw ? t1 - t0 : t0 - t1;  // the size of the turn, positive
    while (sweep <= 1e-9) sweep += 2 * kPi;
    const bool closed = std::fabs(a[f] - b[f]) < 1e-7 && std::fabs(a[s] - b[s]) < 1e-7;
    if (closed) sweep = 2 * kPi;
    double step = arcStep_;
    const double radius = std::max(r0, r1);
    if (scale_ > 0 && radius * scale_ > 1) {
      // The chord that stays within a quarter pixel of the circle.
      step = std::min(step, 2 * std::acos(std::max(-1.0, 1 - 0.25 / (radius * scale_))));
    }
    const int pieces = std::max(1, static_cast<int>(std::ceil(sweep / step)));
    const double sign = ccw ? 1.0 : -1.0;
    const auto at = [&](double turned) {
      const double k = turned / sweep;
      const double r = r0 + (r1 - r0) * k;
      const double t = t0 + sign * turned;
      Point p = a;
      p[f] = cf + r * std::cos(t);
      p[s] = cs + r * std::sin(t);
      p[n] = a[n] + (b[n] - a[n]) * k;
      return p;
    };
    // The turns, from the start, at which the arc crosses a quarter.
    const double quarter = kPi / 2;
    const double startQuarters = ccw ? t0 / quarter : -t0 / quarter;  // in the direction of travel
    double nextQuarter = (std::floor(startQuarters + 1e-9) + 1 - startQuarters) * quarter;
    Point from = a;
    for (int i = 1; i <= pieces; ++i) {
      const double until = i == pieces ? sweep : sweep * i / pieces;
      while (nextQuarter < until - 1e-9) {
        const Point q = at(nextQuarter);
        target_.Segment(from, q, false);
        from = q;
        nextQuarter += quarter;
      }
      const Point p = i == pieces ? b : at(until);
      target_.Segment(from, p, false);
      from = p;
    }
  }

  SegmentTarget& target_;
  double arcStep_ = kPi / 2;
  double scale_ = 0;
  ToolpathSummary summary_;
  bool toolKnown_ = false;
  double toolValue_ = -1;  // never a tool's number, so the first move works it out
  int tool_ = kNoTool;
  std::uint64_t unitsLine_ = 0;  // the move that set the summary's units
  std::uint64_t refusedLine_ = 0;
  std::string why_;

 public:
  // Takes on what `later` found over the lines after those this one ran,
  // its lines numbered from 1 after line `after`, its model started from
  // the state this one's ended in: this one is then as if it had run them.
  void Append(const PathSink& later, std::uint64_t after) {
    if (refused()) return;
    const ToolpathSummary& more = later.summary_;
    // The first move in other units: refused there, before anything else.
    if (more.units != kNoCode && summary_.units != kNoCode && more.units != summary_.units) {
      RefuseUnits(after + later.unitsLine_, more.units);
      return;
    }
    if (later.refused()) {
      Refuse(after + later.refusedLine_, later.why_);
      return;
    }
    summary_.moves += more.moves;
    for (int tool : more.tools) {
      if (!std::binary_search(summary_.tools.begin(), summary_.tools.end(), tool)) {
        summary_.tools.insert(std::upper_bound(summary_.tools.begin(), summary_.tools.end(), tool), tool);
      }
    }
    if (summary_.units == kNoCode && more.units != kNoCode) {
      summary_.units = more.units;
      unitsLine_ = after + later.unitsLine_;
    }
    if (!summary_.firstCut && more.firstCut) {
      summary_.firstCut = true;
      summary_.firstCutLine = after + more.firstCutLine;
      for (int i = 0; i < 3; ++i) summary_.firstCutAt[i] = more.firstCutAt[i];
    }
  }
};

// The first pass: the extent of the drawing in the view, and of the points in X, Y, Z.
class ExtentTarget : public SegmentTarget {
 public:
  explicit ExtentTarget(ToolpathView view) { fit.view = view; }
  void BeginMove(std::uint64_t, int) override {}
  void Segment(const Point& a, const Point& b, bool) override {
    Add(a);
    Add(b);
  }
  void Add(const Point& p) {
    double u, v;
    fit.Project(p[0], p[1], p[2], u, v);
    if (!any) {
      fit.uMin = fit.uMax = u;
      fit.vMin = fit.vMax = v;
      for (int i = 0; i < 3; ++i) min[i] = max[i] = p[i];
      any = true;
      return;
    }
    fit.uMin = std::min(fit.uMin, u);
    fit.uMax = std::max(fit.uMax, u);
    fit.vMin = std::min(fit.vMin, v);
    fit.vMax = std::max(fit.vMax, v);
    for (int i = 0; i < 3; ++i) {
      min[i] = std::min(min[i], p[i]);
      max[i] = std::max(max[i], p[i]);
    }
  }

  // Takes on the extent of the pieces that came after those seen here.
  void Append(const ExtentTarget& later) {
    if (!later.any) return;
    if (!any) {
      fit = later.fit;
      for (int i = 0; i < 3; ++i) min[i] = later.min[i], max[i] = later.max[i];
      any = true;
      return;
    }
    // std::min and std::max keep the first of equals, as Add does piece by piece.
    fit.uMin = std::min(fit.uMin, later.fit.uMin);
    fit.uMax = std::max(fit.uMax, later.fit.uMax);
    fit.vMin = std::min(fit.vMin, later.fit.vMin);
    fit.vMax = std::max(fit.vMax, later.fit.vMax);
    for (int i = 0; i < 3; ++i) {
      min[i] = std::min(min[i], later.min[i]);
      max[i] = std::max(max[i], later.max[i]);
    }
  }

  ToolpathFit fit;
  bool any = false;
  double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
};

// The first pass over some of the program's lines: what is drawn, and its
// extent. On cache lines of its own: the halves' two are written at every
// move by two threads, and one may sit beside the other thread's model.
struct alignas(64) Measure {
  explicit Measure(ToolpathView view) : extent(view), sink(extent) {
    // The axis views meet an arc's extremes at its quarters; the isometric
    // view between them, so it takes finer pieces.
    sink.SetArcStep(view == ToolpathView::kIso ? kPi / 36 : kPi / 2);
  }
  // Takes on what `later` measured over the lines after line `after`, its
  // model started from the state this one's ended in.
  void Append(const Measure& later, std::uint64_t after) {
    sink.Append(later.sink, after);
    if (!sink.refused()) extent.Append(later.extent);
  }
  ExtentTarget extent;
  PathSink sink;
};

// A sink that takes no notice: the model run for its state alone.
class NoSink : public MachineSink {
 public:
  void OnEvent(const MachineEvent&, const MachineState&) override {}
};

ToolpathFit FitInto(ToolpathFit fit, int width, int height, int margin) {
  const double roomU = std::max(0.0, width - 1.0 - 2.0 * margin);
  const double roomV = std::max(0.0, height - 1.0 - 2.0 * margin);
  const double du = fit.uMax - fit.uMin, dv = fit.vMax - fit.vMin;
  const double tiny = 1e-12;
  if (du > tiny && dv > tiny) {
    fit.scale = std::min(roomU / du, roomV / dv);
  } else if (du > tiny) {
    fit.scale = roomU / du;
  } else if (dv > tiny) {
    fit.scale = roomV / dv;
  } else {
    fit.scale = 1;
  }
  fit.left = margin + (roomU - du * fit.scale) / 2;
  fit.top = margin + (roomV - dv * fit.scale) / 2;
  return fit;
}

// Program lines one at a time, from a file or from memory, from the start
// or from a line's start further on.
class FileLines {
 public:
  FileLines(const OpenFile& file, std::uint64_t from) : reader_(file, from), size_(file.opened().size) {}
  bool Next(std::string_view& line) { return reader_.Next(line); }
  // The bytes before the next line.
  std::uint64_t position() const { return reader_.position(); }
  std::uint64_t size() const { return size_; }

 private:
  LineReader reader_;
  std::uint64_t size_;
};

class TextLines {
 public:
  TextLines(std::string_view text, std::uint64_t from) : text_(text), at_(from) {
    // An LF after a CR just before the start ends the line before.
    if (at_ > 0 && at_ < text_.size() && text_[at_ - 1] == '\r' && text_[at_] == '\n') ++at_;
  }
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = at_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == '\r') {
      ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    } else if (at_ < text_.size()) {
      ++at_;
    }
    return true;
  }
  std::uint64_t position() const { return at_; }
  std::uint64_t size() const { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Where the second pass can start its second half: the first line at or
// after the program's middle, and what the model carried to it.
struct Middle {
  bool found = false;
  std::uint64_t after = 0;   // the line before it, from 1
  std::uint64_t offset = 0;  // its first byte
  ControllerModel::Carried carried;
};

// Runs the lines of `lines` through `model`, numbering them on from
// `number`, up to line `last` at most; false when stopped (or the sink
// refused the program, which `done` tells). `middle`, when given, notes
// where the program's second half can start (lines from `middleAt` bytes),
// and ends the run there when `toMiddle`.
// `tick` is told now and then how far the lines went.
template <class Lines, class Done, class Tick, class Stop>
bool RunAll(Lines& lines, PlainMoveRunner& model, std::uint64_t number, std::uint64_t last, const Done& done,
            const Tick& tick, const Stop& stopped, Middle* middle = nullptr, std::uint64_t middleAt = 0,
            bool toMiddle = false) {
  std::string_view line;
  while (number < last && lines.Next(line)) {
    model.Run(line, ++number);
    if (middle && !middle->found && lines.position() >= middleAt) {
      middle->found = true;
      middle->after = number;
      middle->offset = lines.position();
      middle->carried = model.carried();
      if (toMiddle) return true;
    }
    if ((number & 0xFFF) == 0) {
      if (done()) return true;
      if (stopped()) return false;
      if ((number & 0xFFFF) == 0) tick(lines.position());
    }
  }
  return true;
}

}  // namespace

// The second pass: pieces into pixels.
class ToolpathPainter : public SegmentTarget {
 public:
  ToolpathPainter(ToolpathPicture& picture, std::uint32_t dash, std::uint64_t warnFrom,
                  const std::vector<LineSpan>& marked)
      : picture_(picture), dash_(std::max(1u, dash)), warnFrom_(warnFrom), marked_(marked) {}

  static void Prepare(ToolpathPicture& picture, const ToolpathSummary& summary, const ToolpathFit& fit) {
    picture.summary_ = summary;
    picture.fit_ = fit;
  }

  // Lays `later`, the drawing of the program's lines after those drawn into
  // `picture`, over it: what a later line drew is on top, as in one pass.
  static void Over(ToolpathPicture& picture, const ToolpathPicture& later) {
    for (std::size_t at = 0; at < later.lines_.size(); ++at) {
      if (later.lines_[at] == 0) continue;
      picture.lines_[at] = later.lines_[at];
      for (std::size_t k = 0; k < 3; ++k) picture.rgb_[3 * at + k] = later.rgb_[3 * at + k];
    }
    picture.markedBlocks_ += later.markedBlocks_;
  }

  void BeginMove(std::uint64_t line, int tool) override {
    const bool marked = Marked(line);
    // A block's moves (a cycle's several) count it once.
    if (marked && line != lastMarked_) {
      ++picture_.markedBlocks_;
      lastMarked_ = line;
    }
    line_ = line;
    colour_ = marked || (warnFrom_ != 0 && line >= warnFrom_) ? kWarningColour : ToolColour(tool);
    drawnInMove_ = 0;
  }

  void Segment(const Point& a, const Point& b, bool rapid) override {
    double c0, r0, c1, r1;
    picture_.fit_.ToPixel(a[0], a[1], a[2], c0, r0);
    picture_.fit_.ToPixel(b[0], b[1], b[2], c1, r1);
    // Whole pixels; a zoomed view can put a piece far outside the picture,
    // so the steps are counted in 64 bits and only those inside are walked.
    const double far = 1e15;
    c0 = std::clamp(c0, -far, far), r0 = std::clamp(r0, -far, far);
    c1 = std::clamp(c1, -far, far), r1 = std::clamp(r1, -far, far);
    const long long x0 = Round(c0), y0 = Round(r0), x1 = Round(c1), y1 = Round(r1);
    const long long steps = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
    // The first pixel of a piece after the first is the last of the one before.
    const long long first = drawnInMove_ == 0 ? 0 : 1;
    long long from = first, to = steps;
    // Most pieces lie inside the picture and need no clipping.
    const bool inside = x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 < picture_.width_ && x1 < picture_.width_ &&
                        y0 < picture_.height_ && y1 < picture_.height_;
    if (steps > 0 && !inside) ClipSteps(x0, y0, x1, y1, steps, from, to);
    // Steps outside still count for the dashes, so a rapid's dashes stay where they are.
    drawnInMove_ += static_cast<std::uint64_t>(std::max(0LL, std::min(from, steps + 1) - first));
    for (long long i = from; i <= to; ++i) {
      const double k = steps == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(steps);
      const long long x = x0 + Round(static_cast<double>(x1 - x0) * k);
      const long long y = y0 + Round(static_cast<double>(y1 - y0) * k);
      const bool on = !rapid || (drawnInMove_ / dash_) % 2 == 0;
      ++drawnInMove_;
      if (on) Put(x, y, colour_, line_);
    }
    if (to < steps) drawnInMove_ += static_cast<std::uint64_t>(steps - std::max(to, from - 1));
  }

  // A ring around the pixel where the first cut starts.
  void Marker(const Point& p, std::uint64_t line) {
    double c, r;
    picture_.fit_.ToPixel(p[0], p[1], p[2], c, r);
    constexpr long kRadius = 5;
    // Out of the part of the view drawn (a zoom): no ring, and no number too large for a long.
    if (!(c > -2.0 * kRadius && r > -2.0 * kRadius && c < picture_.width_ + 2.0 * kRadius &&
          r < picture_.height_ + 2.0 * kRadius)) {
      return;
    }
    const long cx = std::lround(c), cy = std::lround(r);
    for (long dy = -kRadius - 1; dy <= kRadius + 1; ++dy) {
      for (long dx = -kRadius - 1; dx <= kRadius + 1; ++dx) {
        const double d = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        if (std::fabs(d - kRadius) > 0.75) continue;
        const long x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= picture_.width_ || y >= picture_.height_) continue;
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width_) + static_cast<std::size_t>(x);
        // The ring takes the colour; a pixel of the path keeps its line.
        Paint(at, kFirstCutColour);
        if (picture_.lines_[at] == 0) picture_.lines_[at] = line;
      }
    }
  }

 private:
  // Whether `line` lies in a marked stretch. The model hands on the moves
  // in line order, so the stretches are walked once over the whole pass.
  bool Marked(std::uint64_t line) {
    while (nextSpan_ < marked_.size() && marked_[nextSpan_].last.value() < line) ++nextSpan_;
    return nextSpan_ < marked_.size() && marked_[nextSpan_].first.value() <= line;
  }

  // Narrows the steps [from, to] of a piece of `steps` steps from (x0, y0)
  // to (x1, y1) to those that can fall inside the picture (one pixel of
  // slack each side for rounding); an empty range when none can.
  void ClipSteps(long long x0, long long y0, long long x1, long long y1, long long steps, long long& from,
                 long long& to) const {
    double t0 = 0, t1 = 1;
    const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
    auto edge = [&](double p, double q) {  // p t <= q
      if (p == 0) return q >= 0;
      const double t = q / p;
      if (p < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      return t0 <= t1;
    };
    const double left = -1, top = -1, right = picture_.width_, bottom = picture_.height_;
    if (!edge(-dx, static_cast<double>(x0) - left) || !edge(dx, right - static_cast<double>(x0)) ||
        !edge(-dy, static_cast<double>(y0) - top) || !edge(dy, bottom - static_cast<double>(y0))) {
      from = steps + 1;
      to = steps;
      return;
    }
    const double n = static_cast<double>(steps);
    from = std::max(from, static_cast<long long>(std::floor(t0 * n)) - 1);
    to = std::min(to, static_cast<long long>(std::ceil(t1 * n)) + 1);
  }

  void Put(long long x, long long y, Rgb colour, std::uint64_t line) {
    if (x < 0 || y < 0 || x >= picture_.width_ || y >= picture_.height_) return;
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width_) + static_cast<std::size_t>(x);
    Paint(at, colour);
    picture_.lines_[at] = line;
  }
  void Paint(std::size_t at, Rgb colour) {
    picture_.rgb_[3 * at] = colour.r;
    picture_.rgb_[3 * at + 1] = colour.g;
    picture_.rgb_[3 * at + 2] = colour.b;
  }

  ToolpathPicture& picture_;
  std::uint32_t dash_;
  std::uint64_t warnFrom_;
  const std::vector<LineSpan>& marked_;
  std::size_t nextSpan_ = 0;
  std::uint64_t lastMarked_ = 0;
  std::uint64_t line_ = 0;
  Rgb colour_;
  std::uint64_t drawnInMove_ = 0;
};

namespace {

// The first pass of a long program in two halves at once. This thread runs
// the first half from the start into `measure`, noting `middle` (the first
// line start at or after `middleAt` bytes, and the machine's state there).
// Meanwhile a thread of its own guesses that state (see
// ToolpathOptions::guessHeader) and measures the second half from it. When
// the guess is the state this thread found, to the bit, the second thread's
// findings are those of a single pass and are taken on; when not, they are
// thrown away, refusals and errors with them, and this thread runs the
// second half on from the true state. False when stopped.
template <class MakeLines, class Tick>
bool MeasureInHalves(const MakeLines& makeLines, const ToolpathOptions& options, std::uint64_t middleAt,
                     Measure& measure, Middle& middle, const Tick& tick, const CancelToken& stop) {
  struct Guess {
    std::uint64_t offset = 0;  // where the second half starts
    ControllerModel::Carried carried;
  };
  std::promise<Guess> guessed;
  std::future<Guess> guess = guessed.get_future();
  Measure second(options.view);
  std::atomic<std::uint64_t> secondAt{0};
  std::atomic<bool> abandon{false};
  std::exception_ptr secondFailed;
  bool secondWhole = false;
  bool guessSent = false;
  std::thread worker([&] {
    try {
      NoSink none;
      PlainMoveRunner model(none, options.model);
      std::string_view line;
      std::uint64_t number = 0;
      const std::uint64_t warmFrom = middleAt > options.guessWarmUp ? middleAt - options.guessWarmUp : 0;
      {
        // The header: the program's first lines.
        auto lines = makeLines(0);
        const std::uint64_t headerEnd = std::min(options.guessHeader, warmFrom);
        while (lines.position() < headerEnd && lines.Next(line)) model.Run(line, ++number);
      }
      // The lines before the middle, from the first whole one after
      // `warmFrom` (the reader's first line there may be a line's tail), up
      // to the line that reaches the middle, as the first half finds it.
      auto lines = makeLines(warmFrom);
      bool ran = warmFrom > 0 && lines.Next(line);
      while ((!ran || lines.position() < middleAt) && lines.Next(line)) {
        model.Run(line, ++number);
        ran = true;
      }
      const std::uint64_t offset = lines.position();
      const ControllerModel::Carried carried = model.carried();
      guessed.set_value({offset, carried});
      guessSent = true;
      // The second half, its lines numbered from 1.
      PlainMoveRunner measured(second.sink, options.model);
      measured.Resume(carried);
      secondWhole = RunAll(
          lines, measured, 0, UINT64_MAX, [&] { return second.sink.refused(); },
          [&](std::uint64_t at) { secondAt.store(at - offset, std::memory_order_relaxed); },
          [&] { return stop.Requested() || abandon.load(std::memory_order_relaxed); });
    } catch (...) {
      if (guessSent) {
        secondFailed = std::current_exception();
      } else {
        guessed.set_exception(std::current_exception());
      }
    }
  });
  // How far both halves went, never back (the second half's lines counted
  // while it ran may be read again).
  std::uint64_t shown = 0;
  const auto rise = [&](std::uint64_t at) {
    if (at <= shown) return;
    shown = at;
    tick(at);
  };
  PlainMoveRunner model(measure.sink, options.model);
  auto lines = makeLines(0);
  bool whole = false;
  try {
    whole = RunAll(
        lines, model, 0, UINT64_MAX, [&] { return measure.sink.refused(); },
        [&](std::uint64_t at) { rise(at + secondAt.load(std::memory_order_relaxed)); },
        [&] { return stop.Requested(); }, &middle, middleAt, true);
  } catch (...) {
    abandon = true;
    worker.join();
    throw;
  }
  if (!whole || measure.sink.refused() || !middle.found) {
    // Stopped, or refused in the first half (the program ends there for
    // the plot), or no second half.
    abandon = true;
    worker.join();
    return whole;
  }
  bool right = false;
  try {
    const Guess g = guess.get();
    right = g.offset == middle.offset && g.carried == middle.carried;
  } catch (...) {
    right = false;  // the guess was never made: its error is not the program's
  }
  if (right) {
    worker.join();
    if (secondFailed) std::rethrow_exception(secondFailed);
    if (!secondWhole) return false;
    measure.Append(second, middle.after);
    return true;
  }
  abandon = true;
  worker.join();
  // The single pass's second half: this thread's model runs on.
  return RunAll(lines, model, middle.after, UINT64_MAX, [&] { return measure.sink.refused(); }, rise,
                [&] { return stop.Requested(); });
}

template <class MakeLines, class Checked>
ToolpathResult Draw(const MakeLines& makeLines, const Checked& checked, const ToolpathOptions& options,
                    const ToolpathProgress& progress, const CancelToken& stop) {
  ToolpathResult result;
  const int width = std::max(1, options.width), height = std::max(1, options.height);
  const auto userStopped = [&stop] { return stop.Requested(); };
  if (progress) progress(0);
  // The first pass: what is drawn, and its extent; for a long program also
  // where the second pass can start its second half.
  Measure measured(options.view);
  PathSink& measure = measured.sink;
  const ExtentTarget& extent = measured.extent;
  Middle middle;
  std::uint64_t size = 0;
  {
    size = makeLines(0).size();
    const bool halves = options.halvesFrom != 0 && size >= options.halvesFrom;
    const auto tick = [&](std::uint64_t at) {
      if (progress) progress(0.5 * static_cast<double>(at) / static_cast<double>(std::max<std::uint64_t>(size, 1)));
    };
    bool whole = false;
    if (halves) {
      whole = MeasureInHalves(makeLines, options, size / 2, measured, middle, tick, stop);
    } else {
      PlainMoveRunner model(measured.sink, options.model);
      auto lines = makeLines(0);
      whole = RunAll(lines, model, 0, UINT64_MAX, [&] { return measure.refused(); }, tick, userStopped);
    }
    if (!whole) {
      result.outcome = ToolpathResult::Outcome::kStopped;
      result.picture = ToolpathPicture(width, height);
      return result;
    }
  }
  checked();
  if (measure.refused()) {
    result.outcome = ToolpathResult::Outcome::kRefused;
    result.line = measure.refusedLine();
    result.message = measure.refusal();
    return result;
  }
  ToolpathPicture picture(width, height);
  ToolpathSummary summary = measure.summary();
  for (int i = 0; i < 3; ++i) {
    summary.min[i] = extent.min[i];
    summary.max[i] = extent.max[i];
  }
  ToolpathFit fit = extent.fit;
  if (options.extent) {
    fit.uMin = options.extent->uMin, fit.uMax = options.extent->uMax;
    fit.vMin = options.extent->vMin, fit.vMax = options.extent->vMax;
  }
  ToolpathPainter::Prepare(picture, summary, FitInto(fit, width, height, std::max(0, options.margin)));

  // The second pass: the drawing, of lines `after` + 1 to `last` from byte
  // `from`, into `into`, the model resumed from `carried` (or from the start).
  const auto drawLines = [&](ToolpathPicture& into, std::uint64_t from, std::uint64_t after, std::uint64_t last,
                             const ControllerModel::Carried* carried, const auto& tick, const auto& stopped) {
    ToolpathPainter painter(into, options.dashPixels, options.warnFromLine, options.markedLines);
    PathSink draw(painter);
    draw.SetArcStep(kPi / 90);
    draw.SetScale(into.fit().scale);
    PlainMoveRunner model(draw, options.model);
    if (carried) model.Resume(*carried);
    auto lines = makeLines(from);
    return RunAll(lines, model, after, last, [&] { return draw.refused(); }, tick, stopped);
  };
  const auto report = [&](std::uint64_t done) {
    if (progress) progress(0.5 + 0.5 * static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(size, 1)));
  };
  bool whole = true;
  if (!middle.found) {
    whole = drawLines(picture, 0, 0, UINT64_MAX, nullptr, report, userStopped);
  } else {
    // A long program: its two halves at once, the second on a thread of its
    // own into a picture of its own, laid over the first's when both are
    // done. Each reads its half of the file itself: nothing passes between
    // the two while they draw.
    ToolpathPicture second(width, height);
    ToolpathPainter::Prepare(second, summary, picture.fit());
    std::atomic<std::uint64_t> secondAt{0};
    std::atomic<bool> abandon{false};
    std::exception_ptr secondFailed;
    bool secondWhole = false;
    std::thread worker([&] {
      try {
        secondWhole = drawLines(
            second, middle.offset, middle.after, UINT64_MAX, &middle.carried,
            [&](std::uint64_t at) { secondAt.store(at - middle.offset, std::memory_order_relaxed); },
            [&] { return stop.Requested() || abandon.load(std::memory_order_relaxed); });
      } catch (...) {
        secondFailed = std::current_exception();
      }
    });
    try {
      whole = drawLines(
          picture, 0, 0, middle.after, nullptr,
          [&](std::uint64_t at) { report(at + secondAt.load(std::memory_order_relaxed)); }, userStopped);
    } catch (...) {
      abandon = true;
      worker.join();
      throw;
    }
    if (!whole) abandon = true;
    worker.join();
    if (secondFailed) std::rethrow_exception(secondFailed);
    whole = whole && secondWhole;
    ToolpathPainter::Over(picture, second);
  }
  if (!whole) {
    result.outcome = ToolpathResult::Outcome::kStopped;
    result.picture = std::move(picture);
    return result;
  }
  checked();
  if (summary.firstCut) {
    ToolpathPainter(picture, options.dashPixels, options.warnFromLine, options.markedLines)
        .Marker({summary.firstCutAt[0], summary.firstCutAt[1], summary.firstCutAt[2]}, summary.firstCutLine);
  }
  if (progress) progress(1);
  result.picture = std::move(picture);
  return result;
}

// The pieces of one line, in pixels.
class SpotTarget : public SegmentTarget {
 public:
  SpotTarget(const ToolpathFit& fit, std::uint64_t line) : fit_(fit), line_(line) {}
  void BeginMove(std::uint64_t line, int) override { mine_ = line == line_; }
  void Segment(const Point& a, const Point& b, bool) override {
    if (!mine_) return;
    ToolpathSpot::Segment s{};
    fit_.ToPixel(a[0], a[1], a[2], s.column0, s.row0);
    fit_.ToPixel(b[0], b[1], b[2], s.column1, s.row1);
    spot.segments.push_back(s);
    for (const auto& [c, r] : {std::pair{s.column0, s.row0}, std::pair{s.column1, s.row1}}) {
      // Held to a little beyond the picture, so a zoomed view's far ends fit an int.
      const int x = static_cast<int>(Round(std::clamp(c, -1e6, 1e6)));
      const int y = static_cast<int>(Round(std::clamp(r, -1e6, 1e6)));
      if (spot.right < spot.left) {
        spot.left = spot.right = x;
        spot.top = spot.bottom = y;
      } else {
        spot.left = std::min(spot.left, x);
        spot.right = std::max(spot.right, x);
        spot.top = std::min(spot.top, y);
        spot.bottom = std::max(spot.bottom, y);
      }
    }
  }
  ToolpathSpot spot;

 private:
  const ToolpathFit& fit_;
  std::uint64_t line_;
  bool mine_ = false;
};

template <class Lines>
ToolpathSpot Locate(Lines& lines, const ToolpathOptions& options, const ToolpathPicture& picture, std::uint64_t line) {
  SpotTarget target(picture.fit(), line);
  PathSink sink(target);
  sink.SetArcStep(kPi / 90);
  sink.SetScale(picture.fit().scale);
  PlainMoveRunner model(sink, options.model);
  std::string_view text;
  for (std::uint64_t number = 1; number <= line && lines.Next(text); ++number) model.Run(text, number);
  return target.spot;
}

}  // namespace

std::optional<ToolpathView> ParseToolpathView(std::string_view name) {
  for (ToolpathView view : {ToolpathView::kTop, ToolpathView::kFront, ToolpathView::kSide, ToolpathView::kIso}) {
    if (name == ToolpathViewName(view)) return view;
  }
  return std::nullopt;
}

const char* ToolpathViewName(ToolpathView view) {
  switch (view) {
    case ToolpathView::kTop: return "top";
    case ToolpathView::kFront: return "front";
    case ToolpathView::kSide: return "side";
    case ToolpathView::kIso: return "iso";
  }
  return "top";
}

Rgb ToolColour(int tool) {
  static constexpr Rgb kPalette[] = {
      {0, 90, 200},   {0, 150, 60},  {230, 120, 0}, {140, 40, 170}, {0, 150, 160},
      {140, 90, 40},  {200, 0, 140}, {120, 130, 0}, {20, 40, 120},  {90, 160, 230},
  };
  if (tool <= 0) return {90, 90, 90};
  return kPalette[(tool - 1) % 10];
}

void ToolpathFit::Project(double x, double y, double z, double& u, double& v) const {
  switch (view) {
    case ToolpathView::kTop: u = x, v = y; return;
    case ToolpathView::kFront: u = x, v = z; return;
    case ToolpathView::kSide: u = y, v = z; return;
    case ToolpathView::kIso: u = (x - y) * kCos30, v = (x + y) * kSin30 + z; return;
  }
  u = x, v = y;
}

void ToolpathFit::ToPixel(double x, double y, double z, double& column, double& row) const {
  double u, v;
  Project(x, y, z, u, v);
  column = left + (u - uMin) * scale;
  row = top + (vMax - v) * scale;
}

std::string ToolpathSummary::Text() const {
  std::string text = std::to_string(moves) + (moves == 1 ? " move" : " moves");
  if (moves == 0) return text + ", nothing to draw";
  std::vector<int> known;
  for (int tool : tools) {
    if (tool != kNoTool) known.push_back(tool);
  }
  if (known.empty()) {
    text += ", no tool called";
  } else {
    text += known.size() == 1 ? ", tool " : ", tools ";
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (i > 0) text += i + 1 == known.size() ? " and " : ", ";
      text += std::to_string(known[i]);
    }
    if (known.size() != tools.size()) text += ", some moves before any tool";
  }
  const std::string unit = units == 200 ? " inch" : units == 210 ? " mm" : "";
  static constexpr char kLetters[] = {'X', 'Y', 'Z'};
  for (int i = 0; i < 3; ++i) {
    text += std::string(", ") + kLetters[i] + " " + NumberText(min[i]) + " to " + NumberText(max[i]) + unit;
  }
  if (firstCut) {
    text += ", first cut at X" + NumberText(firstCutAt[0]) + " Y" + NumberText(firstCutAt[1]) + " Z" + NumberText(firstCutAt[2]) + unit;
  } else {
    text += ", no cut";
  }
  if (units == kNoCode) text += ", units not stated";
  return text;
}

ToolpathPicture::ToolpathPicture(int width, int height)
    : width_(width),
      height_(height),
      rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255),
      lines_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

Rgb ToolpathPicture::At(int column, int row) const {
  if (column < 0 || row < 0 || column >= width_ || row >= height_) return kBackground;
  const std::size_t at = 3 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column));
  return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

std::uint64_t ToolpathPicture::LineAt(int column, int row) const {
  if (column < 0 || row < 0 || column >= width_ || row >= height_) return 0;
  return lines_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column)];
}

ToolpathResult DrawToolpath(const std::filesystem::path& path, const ToolpathOptions& options,
                            const ToolpathProgress& progress, const CancelToken& stop) {
  OpenFile file(path);
  return Draw([&file](std::uint64_t from) { return FileLines(file, from); }, [&file] { file.CheckUnchanged("being drawn"); }, options,
              progress, stop);
}

ToolpathResult DrawToolpathText(std::string_view program, const ToolpathOptions& options,
                                const ToolpathProgress& progress, const CancelToken& stop) {
  return Draw([program](std::uint64_t from) { return TextLines(program, from); }, [] {}, options, progress, stop);
}

ToolpathSpot LocateToolpathLine(const std::filesystem::path& path, const ToolpathOptions& options,
                                const ToolpathPicture& picture, std::uint64_t line) {
  OpenFile file(path);
  FileLines lines(file, 0);
  return Locate(lines, options, picture, line);
}

ToolpathSpot LocateToolpathLineInText(std::string_view program, const ToolpathOptions& options,
                                      const ToolpathPicture& picture, std::uint64_t line) {
  TextLines lines(program, 0);
  return Locate(lines, options, picture, line);
}

}  // namespace trelvane

#include "conversion/conversion_trace.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "exact_rules/footer.h"
#include "shop/text_ops.h"
#include "files/file_error.h"
#include "files/lines_holding.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

// The drop patterns with the block each one matches, in the table's order.
struct DropPatternName {
  std::string_view pattern;
  std::string_view block;
};
constexpr DropPatternName kDropPatternNames[] = {
    {":0001", "program number written with a colon"},
    {"G91 G28 X0 Y0 Z0", "return of all axes to the reference point"},
    {"G40 G17 G80 G49", "safety block"},
    {"G0 G90 Z", "rapid move to a Z height"},
    {"T1 M6", "tool change to tool 1"},
    {"G54 G90 T0", "work offset with tool 0"},
    {"( ", "comment"},
    {"G91 G28 Z0", "return of Z to the reference point"},
    {"G49 H0", "tool length compensation cancel"},
    {"G28 X0 Y0", "return of X and Y to the reference point"},
    {"M3", "spindle start, or M30, the program end"},
    {"%", "tape mark"},
    {"G43 Z", "tool length compensation block"},
};

constexpr bool NamesFollowTheTable() {
  if (std::size(kDropPatternNames) != std::size(kDropPatterns)) return false;
  for (std::size_t i = 0; i < std::size(kDropPatterns); ++i) {
    if (kDropPatternNames[i].pattern != kDropPatterns[i]) return false;
  }
  return true;
}
static_assert(NamesFollowTheTable(), "every drop pattern needs its name, in the table's order");

// Counts the lines a body rule writes.
struct CountingSink {
  std::uint64_t lines = 0;
  template <typename... Pieces>
  void WriteLine(const Pieces&...) {
    ++lines;
  }
};

// Keeps the lines a body rule writes, each with the rule that wrote it.
struct RecordingSink {
  struct Line {
    BodyRule rule;
    std::string text;
  };
  std::vector<Line> lines;
  BodyRule next = BodyRule::kCopy;

  void Rule(BodyRule rule) { next = rule; }
  template <typename... Pieces>
  void WriteLine(const Pieces&... pieces) {
    std::string text;
    (text.append(std::string_view(pieces)), ...);
    lines.push_back({next, std::move(text)});
  }
};

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  return quoted;
}

// Counts the lines of `input` that hold each of `texts`, in one read of the
// file, split as the pre-pass splits them (a line with several places
// holding a text counts once).
void CountLinesHolding(const OpenFile& input, const std::vector<std::string_view>& texts, std::uint64_t* counts,
                       const CancelToken& cancel) {
  LinesHolding holding(texts);
  const auto count = [counts](std::size_t i, std::string_view) { ++counts[i]; };
  CountFileLines(input, [&](std::string_view block) {
    cancel.ThrowIfRequested();
    holding.Block(block, count);
  });
  holding.Finish(count);
}

}  // namespace

std::string_view DropPatternBlock(std::string_view pattern) {
  for (const DropPatternName& name : kDropPatternNames) {
    if (name.pattern == pattern) return name.block;
  }
  return {};
}

std::string_view DropPatternIn(std::string_view line) {
  for (std::string_view pattern : kDropPatterns) {
    if (Contains(line, pattern)) return pattern;
  }
  return {};
}

std::string DescribeOrigin(const OutputLineOrigin& origin) {
  std::string said;
  const std::string input = "input line " + std::to_string(origin.inputLine);
  switch (origin.source) {
    case LineSource::kHeaderTemplate:
      said = "header template line " + std::to_string(origin.templateLine);
      break;
    case LineSource::kProgramNumber:
      said = "header template line " + std::to_string(origin.templateLine) +
             ", the program-number marker, with the program's name";
      break;
    case LineSource::kToolLengthMarker:
      said = "tool-length marker (header template line " + std::to_string(origin.templateLine) +
             ") filled from " + input + ": " + Quoted(origin.taken) + ", its text from the 9th character";
      break;
    case LineSource::kSpindleMarker:
      said = "spindle marker (header template line " + std::to_string(origin.templateLine) + ") filled from " +
             input + ": " + Quoted(origin.taken) + ", the four characters before its last three";
      break;
    case LineSource::kBody:
      switch (origin.rule) {
        case BodyRule::kCopy:
          said = input + " as is";
          break;
        case BodyRule::kToolLengthRewrite:
          said = input + " as a rapid move by the tool-length rule: " + Quoted(origin.cutBefore) +
                 " became \"G0\"";
          if (!origin.cutAfter.empty()) said += ", " + Quoted(origin.cutAfter) + " cut off its end";
          break;
        case BodyRule::kSpindleWhole:
          said = input + " whole, by the spindle rule";
          break;
        case BodyRule::kSpindleCut:
          said = input + " cut by the spindle rule: " + Quoted(origin.cutAfter) + " cut off its end";
          break;
      }
      break;
    case LineSource::kFooterTemplate:
      said = "footer template line " + std::to_string(origin.templateLine);
      break;
  }
  if (!origin.whole) said += " (a line too long to read back stands before it: this may be off)";
  return said;
}

std::string DescribeFate(const InputLineFate& fate) {
  std::vector<std::string> parts;
  if (!fate.dropPattern.empty()) {
    parts.push_back("left out: holds " + Quoted(fate.dropPattern) + " (" + std::string(DropPatternBlock(fate.dropPattern)) +
                    ")");
  }
  for (const WrittenBodyLine& line : fate.written) {
    const std::string where = "output line " + std::to_string(line.outputLine);
    switch (line.rule) {
      case BodyRule::kCopy: parts.push_back("as is in " + where); break;
      case BodyRule::kToolLengthRewrite: parts.push_back("a rapid move in " + where + " (tool-length rule)"); break;
      case BodyRule::kSpindleWhole: parts.push_back("whole in " + where + " (spindle rule)"); break;
      case BodyRule::kSpindleCut: parts.push_back("cut in " + where + " (spindle rule)"); break;
    }
  }
  for (const FilledMarkerLine& line : fate.filled) {
    parts.push_back("fills output line " + std::to_string(line.outputLine) +
                    (line.kind == MarkerKind::Spindle ? " (spindle marker, header template line "
                                                      : " (tool-length marker, header template line ") +
                    std::to_string(line.templateLine) + ")");
  }
  std::string said;
  for (const std::string& part : parts) {
    if (!said.empty()) said += "; ";
    said += part;
  }
  if (!fate.whole) said += " (a line too long to read back: this may be off)";
  return said;
}

ConversionTrace::ConversionTrace(TraceSettings settings, std::uint64_t linesPerStep)
    : settings_(std::move(settings)), step_(std::max<std::uint64_t>(1, linesPerStep)) {
  const ControllerFormat format = settings_.format;
  conditions_ = MarkerConditions(format, settings_.headerTemplate);
  ForEachHeaderLine(format, settings_.headerTemplate, [&](std::uint64_t number, std::string_view t, MarkerKind kind) {
    HeaderPart part;
    part.templateLine = number;
    part.text = t;
    part.kind = kind;
    if (kind == MarkerKind::ToolLength || kind == MarkerKind::Spindle) {
      part.rule = RuleOfMarker(format, t);
      part.condition = ConditionIndex(part.rule.condition);
    }
    header_.push_back(part);
  });
  if (UsesTemplates(format)) {
    ForEachFooterLine(settings_.footerTemplate,
                      [&](std::uint64_t number, std::string_view t) { footer_.push_back({number, t}); });
  }
}

std::size_t ConversionTrace::ConditionIndex(std::string_view condition) const {
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (conditions_[i] == condition) return i;
  }
  return 0;  // MarkerConditions gives every marker's condition
}

void ConversionTrace::Build(const OpenFile& input, const CancelToken& cancel) {
  CountMarkerBlocks(input, cancel);
  ReadBody(input, cancel);
}

void ConversionTrace::CountMarkerBlocks(const OpenFile& input, const CancelToken& cancel) {
  // How many blocks each marker takes, found as the header's own marker
  // passes find them (the buffer searched for the text): the header, and
  // so where every line of the converted program stands, is known after a
  // fraction of the time the whole trace takes.
  std::uint64_t totals[kMaxConditions] = {};
  if (!conditions_.empty()) CountLinesHolding(input, conditions_, totals, cancel);
  std::copy(std::begin(totals), std::end(totals), std::begin(matches_));
  std::uint64_t next = 1;
  for (HeaderPart& part : header_) {
    part.firstOutputLine = next;
    next += IsMarker(part.kind) ? matches_[part.condition] : 1;
  }
  headerLines_ = next - 1;
  footerLines_ = footer_.size();
  totalsKnown_.store(true, std::memory_order_release);
}

void ConversionTrace::ReadBody(const OpenFile& input, const CancelToken& cancel) {
  // The body pass, as a conversion's: only a line holding a byte that
  // begins a drop pattern, an S or a marker's condition is looked at
  // closely. The counts of every stretch are published as it is passed, so
  // the lines at the top are labelled while the rest is still read.
  const ControllerFormat format = settings_.format;
  LineReader reader(input);
  reader.WatchBytes(kBodyRuleStarts);
  bool testEveryLine[kMaxConditions] = {};
  for (std::size_t c = 0; c < conditions_.size(); ++c) {
    testEveryLine[c] = kBodyRuleStarts.find(conditions_[c].front()) == std::string_view::npos;
  }
  Cursor at;
  std::string_view line;
  while (reader.Next(line)) {
    if (at.line % step_ == 0) {
      cancel.ThrowIfRequested();
      Step step;
      step.bodyBefore = at.body;
      std::copy(std::begin(at.matches), std::end(at.matches), std::begin(step.matchesBefore));
      const std::lock_guard<std::mutex> lock(mutex_);
      steps_.push_back(step);
      bytesRead_.store(reader.position(), std::memory_order_relaxed);
    }
    const bool watched = reader.LineHoldsWatchedByte();
    CountingSink written;
    FilterBodyLine(format, line, watched ? ScanBodyLine(line) : 0u, written);
    at.body += written.lines;
    for (std::size_t c = 0; c < conditions_.size(); ++c) {
      if ((watched || testEveryLine[c]) && Contains(line, conditions_[c])) ++at.matches[c];
    }
    ++at.line;
  }
  for (std::size_t c = 0; c < conditions_.size(); ++c) {
    if (at.matches[c] != matches_[c]) {
      throw FileError(input.path(), "trace", "it changed while being read; compare again once it is saved");
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    inputLines_ = at.line;
    bodyLines_ = at.body;
  }
  bytesRead_.store(reader.position(), std::memory_order_relaxed);
  built_.store(true, std::memory_order_release);
}

std::size_t ConversionTrace::IndexBytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return steps_.capacity() * sizeof(Step);
}

bool ConversionTrace::IsMarker(MarkerKind kind) { return kind == MarkerKind::ToolLength || kind == MarkerKind::Spindle; }

std::size_t ConversionTrace::StepCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return steps_.size();
}

std::uint64_t ConversionTrace::ReplayLimit() const {
  // Once built, the whole input; while the body pass goes on, the lines it
  // has passed and the stretch after the last published counts.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Built()) return inputLines_;
  return steps_.empty() ? 0 : steps_.size() * step_;
}

std::size_t ConversionTrace::StepBefore(const std::function<bool(const Step&)>& after) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t low = 0;
  std::size_t high = steps_.size();
  while (low < high) {  // the first step `after` holds for
    const std::size_t mid = (low + high) / 2;
    if (after(steps_[mid])) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low == 0 ? 0 : low - 1;
}

ConversionTrace::Cursor ConversionTrace::CursorAtStep(std::size_t step) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  Cursor cursor;
  if (steps_.empty()) return cursor;
  step = std::min(step, steps_.size() - 1);
  cursor.line = step * step_;
  cursor.body = steps_[step].bodyBefore;
  std::copy(std::begin(steps_[step].matchesBefore), std::end(steps_[step].matchesBefore), std::begin(cursor.matches));
  return cursor;
}

// One input line replayed: where the counts stood before it and what the
// rules made of it.
struct ConversionTrace::Replayed {
  std::uint64_t line = 0;  // from 0
  const TracedLine* text = nullptr;
  Cursor before;
  unsigned traits = 0;
  std::vector<RecordingSink::Line> written;
  bool holds[kMaxConditions] = {};
  bool whole = true;  // false from a line read cut until the counts are known again
};

template <typename Each>
void ConversionTrace::Replay(Cursor& cursor, const TracedLineReader& read, Each each) const {
  bool lost = false;
  const std::uint64_t limit = ReplayLimit();
  while (cursor.line < limit) {
    const std::vector<TracedLine> lines =
        read(cursor.line, static_cast<std::size_t>(std::min<std::uint64_t>(step_, limit - cursor.line)));
    if (lines.empty()) return;
    for (const TracedLine& text : lines) {
      // At every kept count the replay stands where Build stood, and a
      // stretch read cut is left behind.
      if (cursor.line % step_ == 0 && cursor.line / step_ < StepCount()) {
        cursor = CursorAtStep(static_cast<std::size_t>(cursor.line / step_));
        lost = false;
      }
      if (!text.whole) lost = true;
      Replayed replayed;
      replayed.line = cursor.line;
      replayed.text = &text;
      replayed.before = cursor;
      replayed.whole = !lost;
      replayed.traits = ScanBodyLine(text.bytes);
      RecordingSink sink;
      FilterBodyLine(settings_.format, text.bytes, replayed.traits, sink);
      replayed.written = std::move(sink.lines);
      for (std::size_t c = 0; c < conditions_.size(); ++c) {
        replayed.holds[c] = Contains(text.bytes, conditions_[c]);
        if (replayed.holds[c]) ++cursor.matches[c];
      }
      cursor.body += replayed.written.size();
      ++cursor.line;
      if (!each(static_cast<const Replayed&>(replayed))) return;
    }
  }
}

void ConversionTrace::MarkerOrigins(const HeaderPart& part, std::uint64_t first, std::size_t count,
                                    const TracedLineReader& read, std::vector<OutputLineOrigin>& into) const {
  const std::size_t c = part.condition;
  // The last kept count with no more than `first` matches before it: the
  // match looked for lies in the stretch after it.
  Cursor cursor = CursorAtStep(StepBefore([&](const Step& step) { return first < step.matchesBefore[c]; }));
  std::size_t made = 0;
  Replay(cursor, read, [&](const Replayed& r) {
    if (!r.holds[c] || r.before.matches[c] < first) return true;
    const std::string& bytes = r.text->bytes;
    OutputLineOrigin origin;
    origin.outputLine = part.firstOutputLine + r.before.matches[c];
    origin.source = part.kind == MarkerKind::Spindle ? LineSource::kSpindleMarker : LineSource::kToolLengthMarker;
    origin.templateLine = part.templateLine;
    origin.inputLine = r.line + 1;
    origin.written = part.rule.LineFor(bytes);
    origin.taken = std::string(part.rule.Piece(bytes));
    origin.whole = r.whole;
    into.push_back(std::move(origin));
    return ++made < count;
  });
}

void ConversionTrace::BodyOrigins(std::uint64_t first, std::size_t count, const TracedLineReader& read,
                                  std::vector<OutputLineOrigin>& into) const {
  // The last kept count with fewer than `first` body lines before it.
  Cursor cursor = CursorAtStep(StepBefore([&](const Step& step) { return first - 1 < step.bodyBefore; }));
  std::size_t made = 0;
  Replay(cursor, read, [&](const Replayed& r) {
    for (std::size_t i = 0; i < r.written.size() && made < count; ++i) {
      const std::uint64_t body = r.before.body + i + 1;
      if (body < first) continue;
      const std::string_view line = r.text->bytes;
      OutputLineOrigin origin;
      origin.outputLine = headerLines_ + body;
      origin.source = LineSource::kBody;
      origin.rule = r.written[i].rule;
      origin.inputLine = r.line + 1;
      origin.written = r.written[i].text;
      origin.whole = r.whole;
      if (origin.rule == BodyRule::kToolLengthRewrite) {
        // "G0" stands for what the rule cut off the front; its end goes too.
        const std::string_view kept = ToolLengthRewriteTail(line);
        const std::size_t start = kept.empty() ? line.size() : static_cast<std::size_t>(kept.data() - line.data());
        origin.cutBefore = std::string(line.substr(0, start));
        origin.cutAfter = std::string(line.substr(std::min(line.size(), start + kept.size())));
        if (kept.empty()) origin.cutAfter.clear();
      } else if (origin.rule == BodyRule::kSpindleCut) {
        origin.cutAfter = std::string(line.substr(origin.written.size()));
      }
      into.push_back(std::move(origin));
      ++made;
    }
    return made < count;
  });
}

std::vector<OutputLineOrigin> ConversionTrace::OutputOrigins(std::uint64_t first, std::size_t count,
                                                             const TracedLineReader& read) const {
  std::vector<OutputLineOrigin> origins;
  if (!TotalsKnown() || first == 0) return origins;
  // While the body pass goes on, where the body ends is not known yet: a
  // line after the header is looked for in the body as far as it is passed.
  const bool built = Built();
  const std::uint64_t bodyEnd = built ? headerLines_ + bodyLines_ : UINT64_MAX - 1;
  const std::uint64_t end = built ? std::min(first + count, OutputLines() + 1) : first + count;
  std::uint64_t k = first;
  while (k < end) {
    const std::size_t before = origins.size();
    std::uint64_t wanted = 1;
    if (k <= headerLines_) {
      const HeaderPart* part = nullptr;
      std::uint64_t length = 0;
      for (const HeaderPart& p : header_) {
        length = IsMarker(p.kind) ? matches_[p.condition] : 1;
        if (k < p.firstOutputLine + length) {
          part = &p;
          break;
        }
      }
      if (part == nullptr) break;
      if (IsMarker(part->kind)) {
        wanted = std::min(end - k, part->firstOutputLine + length - k);
        MarkerOrigins(*part, k - part->firstOutputLine, static_cast<std::size_t>(wanted), read, origins);
      } else {
        OutputLineOrigin origin;
        origin.outputLine = k;
        origin.templateLine = part->templateLine;
        if (part->kind == MarkerKind::ProgramNumber) {
          origin.source = LineSource::kProgramNumber;
          origin.written = ProgramNumberLine(part->text, settings_.entryName, settings_.modelName);
        } else {
          origin.source = LineSource::kHeaderTemplate;
          origin.written = std::string(part->text);
        }
        origins.push_back(std::move(origin));
      }
    } else if (k <= bodyEnd) {
      wanted = std::min(end - k, bodyEnd + 1 - k);
      BodyOrigins(k - headerLines_, static_cast<std::size_t>(wanted), read, origins);
    } else {
      const FooterPart& part = footer_[k - headerLines_ - bodyLines_ - 1];
      OutputLineOrigin origin;
      origin.outputLine = k;
      origin.source = LineSource::kFooterTemplate;
      origin.templateLine = part.templateLine;
      origin.written = std::string(part.text);
      origins.push_back(std::move(origin));
    }
    if (origins.size() - before < wanted) break;  // the input's lines ran out
    k += wanted;
  }
  return origins;
}

std::vector<InputLineFate> ConversionTrace::InputFates(std::uint64_t first, std::size_t count,
                                                       const TracedLineReader& read) const {
  std::vector<InputLineFate> fates;
  if (!TotalsKnown() || first == 0 || count == 0) return fates;
  Cursor cursor = CursorAtStep(static_cast<std::size_t>((first - 1) / step_));
  Replay(cursor, read, [&](const Replayed& r) {
    if (r.line + 1 < first) return true;
    InputLineFate fate;
    fate.inputLine = r.line + 1;
    fate.whole = r.whole;
    for (std::size_t i = 0; i < r.written.size(); ++i) {
      fate.written.push_back({headerLines_ + r.before.body + i + 1, r.written[i].rule});
    }
    if (r.traits & kHoldsDropPattern) fate.dropPattern = DropPatternIn(r.text->bytes);
    for (const HeaderPart& part : header_) {
      if (IsMarker(part.kind) && r.holds[part.condition]) {
        fate.filled.push_back({part.firstOutputLine + r.before.matches[part.condition], part.templateLine, part.kind});
      }
    }
    fates.push_back(std::move(fate));
    return fates.size() < count;
  });
  return fates;
}

}  // namespace trelvane

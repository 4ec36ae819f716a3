/*
 * Traces a conversion without writing it. For a range of output lines it tells which template line
 * or input line each comes from, and by which rule. For a range of input lines it tells where each
 * one ended up, and it describes both in words. For the marker rules, Build reads the input twice:
 * first it counts the lines holding each marker condition, so the header's size is known, then it
 * passes the body and keeps the body-line and match counts every step_ input lines. Queries
 * re-read only the stretch after the nearest kept count and rerun the body rules on it. For the
 * G-code rules, Build maps everything from the program plan, so no replay is needed; the mutex and
 * atomic flags let queries run while the body pass goes on.
 */
#include "conversion/conversion_trace.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "conversion/pre_pass.h"
#include "exact_rules/footer.h"
#include "gcode/gcode_rules.h"
#include "shop/template_rules.h"
#include "shop/text_ops.h"
#include "files/file_error.h"
#include "files/lines_holding.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/platform.h"

namespace trelvane {
namespace {

// The drop patterns with the block each one matches, in the table's order.
struct DropPatternName {
  // The pattern exactly as it stands at the same index of kDropPatterns; DropPatternBlock compares
  // against it byte for byte.
  std::string_view pattern;
  // The words used after the pattern when a dropped line is described; DropPatternBlock returns
  // it.
  std::string_view block;
};
// Pairs by position with kDropPatterns. The static_assert below stops the build if the sizes
// differ or any entry's pattern differs from the table entry at its index.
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

// Evaluated at compile time: the sizes must be equal and each pattern must equal the kDropPatterns
// entry at the same index, so a reordered or added pattern fails the build until this table
// follows it.
constexpr bool NamesFollowTheTable() {
  if (std::size(kDropPatternNames) != std::size(kDropPatterns)) return false;
  for (std::size_t i = 0; i < std::size(kDropPatterns); ++i) {
    if (kDropPatternNames[i].pattern != kDropPatterns[i]) return false;
  }
  return true;
}
static_assert(NamesFollowTheTable(), "every drop pattern needs its name, in the table's order");

// Counts the lines a body rule writes and notes those that are not the
// input's line as it stands: the tool-length block made a rapid move and
// the spindle block cut. (Kavrel's spindle rule writes the block whole.)
struct ChangeCountingSink {
  // The number of lines written so far for the current input line; ReadBody adds it to the body
  // count.
  std::uint64_t lines = 0;
  bool changes = false;
  std::uint64_t firstChanged = 0, lastChanged = 0;  // of the lines written, from 1
  // The rule that the following WriteLine is counted under, set through Rule.
  BodyRule next = BodyRule::kCopy;

  void Rule(BodyRule rule) { next = rule; }
  template <typename... Pieces>
  void WriteLine(const Pieces&...) {
    ++lines;
    // Only these two rules write text other than the input line; kCopy and kSpindleWhole leave it
    // as it stands, so they never mark a change.
    if (next == BodyRule::kToolLengthRewrite || next == BodyRule::kSpindleCut) {
      // Only the first changed line sets firstChanged; every changed line moves lastChanged.
      if (!changes) firstChanged = lines;
      changes = true;
      lastChanged = lines;
    }
  }
};

// Keeps the lines a body rule writes, each with the rule that wrote it.
struct RecordingSink {
  struct Line {
    BodyRule rule;
    std::string text;
  };
  // In the order written, so index i is the i-th body line this input line produced.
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

// Puts the text between double quotes and adds no escaping, so quotes inside the text stand as
// they are.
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
  // Result i belongs to texts[i], so counts must have room for texts.size() entries.
  LinesHolding holding(texts);
  const auto count = [counts](std::size_t i, std::string_view) { ++counts[i]; };
  // Cancellation is checked once per block handed over, not per line.
  CountFileLines(input, [&](std::string_view block) {
    cancel.ThrowIfRequested();
    holding.Block(block, count);
  });
  // Called after the last block so that the holder's pending result is counted as well.
  holding.Finish(count);
}

}  // namespace

// Linear search over the names table. A pattern not in it gives an empty view, which DescribeFate
// then prints as empty parentheses.
std::string_view DropPatternBlock(std::string_view pattern) {
  for (const DropPatternName& name : kDropPatternNames) {
    if (name.pattern == pattern) return name.block;
  }
  return {};
}

// The first pattern in table order that the line contains wins. A line holding "G91 G28 X0 Y0 Z0"
// also contains "G28 X0 Y0", but it is named by the longer pattern because that one comes first.
// An empty view means no pattern is held.
std::string_view DropPatternIn(std::string_view line) {
  for (std::string_view pattern : kDropPatterns) {
    if (Contains(line, pattern)) return pattern;
  }
  return {};
}

// Builds one phrase per source, naming the template line, the input line or both, and quoting the
// text taken or cut.
std::string DescribeOrigin(const OutputLineOrigin& origin) {
  std::string said;
  // Made up front because most sources name the input line; the body-rule cases build on it.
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
          // An empty cutAfter means the rule removed nothing from the end, so only the front
          // replacement is told.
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
    case LineSource::kFirstToolLine:
      said = "header template line " + std::to_string(origin.templateLine) + ", filled with the first tool's " +
             std::string(origin.filledWith);
      // An inputLine of 0 means the plan found no input line for this fill, so no source line is
      // named.
      if (origin.inputLine != 0) said += " from " + input;
      break;
    case LineSource::kStartBlock:
      said = input + " as is, a block of the program's start kept before the tool-length line";
      break;
  }
  // whole is false when an earlier line could not be read back in full, so the counts this label
  // rests on may be off.
  if (!origin.whole) said += " (a line too long to read back stands before it: this may be off)";
  return said;
}

// Gathers every part in a fixed order: the dropped pattern, the output lines written, the left-out
// reason, the first-tool fills and then the marker fills. The parts are joined with "; ". A fate
// with none of these gives an empty string, apart from the caveat.
std::string DescribeFate(const InputLineFate& fate) {
  std::vector<std::string> parts;
  if (!fate.dropPattern.empty()) {
    // DropPatternBlock gives an empty name for a pattern outside the table, which leaves "()"
    // here.
    parts.push_back("left out: holds " + Quoted(fate.dropPattern) + " (" + std::string(DropPatternBlock(fate.dropPattern)) +
                    ")");
  }
  // One input line can write several output lines, for example a rewritten line and its copy, and
  // each is listed.
  for (const WrittenBodyLine& line : fate.written) {
    const std::string where = "output line " + std::to_string(line.outputLine);
    switch (line.rule) {
      case BodyRule::kCopy: parts.push_back("as is in " + where); break;
      case BodyRule::kToolLengthRewrite: parts.push_back("a rapid move in " + where + " (tool-length rule)"); break;
      case BodyRule::kSpindleWhole: parts.push_back("whole in " + where + " (spindle rule)"); break;
      case BodyRule::kSpindleCut: parts.push_back("cut in " + where + " (spindle rule)"); break;
    }
  }
  if (!fate.leftOutAs.empty()) parts.push_back("left out: " + std::string(fate.leftOutAs));
  for (const std::uint64_t line : fate.fillsFirstTool) {
    parts.push_back("fills output line " + std::to_string(line) + " (the first tool)");
  }
  // The marker kind picks the wording; a kind other than Spindle is described as the tool-length
  // marker.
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
  // Set when this line was read cut, or when a cut line came before it since the last kept count.
  if (!fate.whole) said += " (a line too long to read back: this may be off)";
  return said;
}

// What the G-code rules' plan of a program says of every line: the header as
// written, and the body as runs of the program's lines written one after
// another.
struct ConversionTrace::Gcode {
  // Input lines input to input+length-1 are written, one for one, as body lines body to
  // body+length-1. Runs are ascending in both input and body, and their body lines follow without
  // gaps.
  struct Run {
    std::uint64_t input = 0;  // its first input line (from 1)
    std::uint64_t body = 0;   // the body line (from 1) that line is written as
    std::uint64_t length = 0;
  };
  // Kept so that GcodeFates can tell a dropped start block from an end block by startEnd.
  GcodeProgramPlan plan;
  std::vector<OutputLineOrigin> header;
  std::vector<Run> runs;
  std::map<std::uint64_t, std::uint64_t> startBlockAt;            // input line -> its header line
  std::map<std::uint64_t, std::vector<std::uint64_t>> firstTool;  // input line -> the header lines it fills

  // The run holding body line `body`, or input line `input`; null where none does.
  const Run* RunOfBody(std::uint64_t body) const {
    auto it = std::upper_bound(runs.begin(), runs.end(), body,
                               [](std::uint64_t b, const Run& r) { return b < r.body; });
    // The body line lies before the first run, for example body 0.
    if (it == runs.begin()) return nullptr;
    --it;
    return body < it->body + it->length ? &*it : nullptr;
  }
  // Same search keyed on the input line. Input lines between runs are ones the body does not
  // write; with the runs above, input 6 finds the first run but 6 is not below 3+2, so it gives
  // null.
  const Run* RunOfInput(std::uint64_t input) const {
    auto it = std::upper_bound(runs.begin(), runs.end(), input,
                               [](std::uint64_t l, const Run& r) { return l < r.input; });
    if (it == runs.begin()) return nullptr;
    --it;
    return input < it->input + it->length ? &*it : nullptr;
  }
  // Input lines must come in increasing order. A line that directly follows the last run extends
  // it; any other line starts a new run whose body number continues right after the last run's.
  void Keep(std::uint64_t input) {
    if (!runs.empty() && runs.back().input + runs.back().length == input) {
      ++runs.back().length;
      return;
    }
    const std::uint64_t body = runs.empty() ? 1 : runs.back().body + runs.back().length;
    runs.push_back({input, body, 1});
  }
  // Adds `length` consecutive input lines from `input`. The first goes through Keep, so the run
  // can join the previous one, and the rest widen that run. A length of 0 adds nothing.
  void KeepRun(std::uint64_t input, std::uint64_t length) {
    if (length == 0) return;
    Keep(input);
    runs.back().length += length - 1;
  }
};

ConversionTrace::ConversionTrace(ConversionSettings settings, std::string entryName, std::uint64_t linesPerStep)
    : settings_(std::move(settings)), entryName_(std::move(entryName)), step_(std::max<std::uint64_t>(1, linesPerStep)) {
  const ControllerFormat format = settings_.format;
  if (UsesTemplates(format)) {
    // Both templates are loaded together when either is missing, so the header and footer always
    // come from one source.
    if (!settings_.templates.header || !settings_.templates.footer) {
      settings_.templates = HoldTemplates(format, settings_.appFolder);
    }
    // The header and footer are parsed from these bytes by the calls below and by BuildGcode.
    headerTemplate_ = settings_.templates.header->bytes();
    footerTemplate_ = settings_.templates.footer->bytes();
  }
  if (UsesTemplates(format)) {
    // Each footer line keeps its template line number with its text; the footer follows the body
    // in every output.
    ForEachFooterLine(footerTemplate_,
                      [&](std::uint64_t number, std::string_view t) { footer_.push_back({number, t}); });
  }
  // The G-code rules fill the header from their plan of the program, once it is built.
  if (settings_.rules == RuleSet::kGcode) return;
  // Only the marker rules reach here. conditions_ lists the condition texts the markers search
  // for; a marker stores the index into it, and that index also selects matches_ and the kept
  // counts.
  conditions_ = MarkerConditions(format, headerTemplate_);
  ForEachHeaderLine(format, headerTemplate_, [&](std::uint64_t number, std::string_view t, MarkerKind kind) {
    HeaderPart part;
    part.templateLine = number;
    part.text = t;
    part.kind = kind;
    // Only marker parts get a rule and a condition; plain and program-number lines take one output
    // line each with their text unchanged.
    if (kind == MarkerKind::ToolLength || kind == MarkerKind::Spindle) {
      part.rule = RuleOfMarker(format, t);
      part.condition = ConditionIndex(part.rule.condition);
    }
    header_.push_back(part);
  });
}

ConversionTrace::~ConversionTrace() = default;

// Linear search by text, so markers sharing a condition share one index and one count.
std::size_t ConversionTrace::ConditionIndex(std::string_view condition) const {
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (conditions_[i] == condition) return i;
  }
  return 0;  // MarkerConditions gives every marker's condition
}

// The G-code rules build everything in one call. The marker rules first fix the header's layout
// from the marker counts, so TotalsKnown becomes true before the slower body pass starts.
void ConversionTrace::Build(const OpenFile& input, const CancelToken& cancel) {
  if (settings_.rules == RuleSet::kGcode) {
    BuildGcode(input, cancel);
    return;
  }
  CountMarkerBlocks(input, cancel);
  ReadBody(input, cancel);
}

void ConversionTrace::CountMarkerBlocks(const OpenFile& input, const CancelToken& cancel) {
  // How many blocks each marker takes, found as the header's own marker
  // passes find them (the buffer searched for the text): the header, and
  // so where every line of the converted program stands, is known after a
  // fraction of the time the whole trace takes.
  std::uint64_t totals[kMaxConditions] = {};
  // With no conditions the file is not read at all and every count stays 0.
  if (!conditions_.empty()) CountLinesHolding(input, conditions_, totals, cancel);
  std::copy(std::begin(totals), std::end(totals), std::begin(matches_));
  std::uint64_t next = 1;
  for (HeaderPart& part : header_) {
    part.firstOutputLine = next;
    next += IsMarker(part.kind) ? matches_[part.condition] : 1;
  }
  headerLines_ = next - 1;
  footerLines_ = footer_.size();
  // The release store publishes headerLines_, footerLines_, matches_ and the parts' first lines to
  // readers that check TotalsKnown.
  totalsKnown_.store(true, std::memory_order_release);
}

void ConversionTrace::ReadBody(const OpenFile& input, const CancelToken& cancel) {
  // The body pass, as a conversion's: only a line holding a byte that
  // begins a drop pattern, an S or a marker's condition is looked at
  // closely. The counts of every stretch are published as it is passed, so
  // the lines at the top are labelled while the rest is still read.
  const ControllerFormat format = settings_.format;
  LineReader reader(input);
  // After this, LineHoldsWatchedByte tells whether a line holds any byte that can start a body
  // rule.
  reader.WatchBytes(kBodyRuleStarts);
  bool testEveryLine[kMaxConditions] = {};
  for (std::size_t c = 0; c < conditions_.size(); ++c) {
    // A line holding a condition also holds its first byte. When that byte is watched, only
    // watched lines need the search; when it is not, every line must be searched for that
    // condition.
    testEveryLine[c] = kBodyRuleStarts.find(conditions_[c].front()) == std::string_view::npos;
  }
  Cursor at;
  std::string_view line;
  while (reader.Next(line)) {
    // at.line counts the lines already passed from 0. Step k therefore holds the counts before
    // input line k*step_, for example before index 2000 for k 2 with step_ 1000.
    if (at.line % step_ == 0) {
      cancel.ThrowIfRequested();
      Step step;
      step.bodyBefore = at.body;
      std::copy(std::begin(at.matches), std::end(at.matches), std::begin(step.matchesBefore));
      // steps_ is read by queries on other threads, so it is only pushed under the lock.
      const std::lock_guard<std::mutex> lock(mutex_);
      steps_.push_back(step);
      // Relaxed store: the read position is only progress to show and orders nothing.
      bytesRead_.store(reader.position(), std::memory_order_relaxed);
    }
    const bool watched = reader.LineHoldsWatchedByte();
    if (watched) {
      ChangeCountingSink written;
      // The real body rules run on the line, but only the count and the changed positions are
      // kept, never the text.
      FilterBodyLine(format, line, ScanBodyLine(line), written);
      // A rewritten line and the copy after it: only the rewritten one changed.
      if (written.changes) NoteChangedBody(at.body + written.firstChanged, at.body + written.lastChanged);
      at.body += written.lines;
    } else {
      // A line without a watched byte can match no rule and is written as one line.
      ++at.body;  // copied as it stands
    }
    for (std::size_t c = 0; c < conditions_.size(); ++c) {
      if ((watched || testEveryLine[c]) && Contains(line, conditions_[c])) ++at.matches[c];
    }
    ++at.line;
  }
  // The counts of this read must equal those of CountMarkerBlocks, because the header layout was
  // already published from them. A difference means the file was different between the two reads.
  for (std::size_t c = 0; c < conditions_.size(); ++c) {
    if (at.matches[c] != matches_[c]) {
      throw FileError(input.path(), "trace", "it changed while being read; compare again once it is saved");
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that ReplayLimit never sees Built with a stale inputLines_.
    inputLines_ = at.line;
    bodyLines_ = at.body;
  }
  bytesRead_.store(reader.position(), std::memory_order_relaxed);
  // Set last, with release, so that a reader seeing Built also sees every stretch and total above.
  built_.store(true, std::memory_order_release);
}

// Stretches arrive in increasing order. One touching or overlapping the last is merged into it, so
// {5,5} then {6,6} become {5,6}.
void ConversionTrace::NoteChangedBody(std::uint64_t first, std::uint64_t last) {
  if (!changedBody_.empty() && changedBody_.back().last.value() + 1 >= first) {
    changedBody_.back().last = LineNumber(last);
  } else if (changedBody_.size() < kMostChangedStretches) {
    changedBody_.push_back({LineNumber(first), LineNumber(last)});
  } else {
    changedComplete_ = false;
  }
}

// Lists the output lines that differ from the input text, merged into ascending stretches. Until
// Built it gives an empty list.
std::vector<LineSpan> ConversionTrace::ChangedOutputLines() const {
  std::vector<LineSpan> changed;
  if (!Built()) return changed;
  const auto add = [&changed](std::uint64_t first, std::uint64_t last) {
    // Ignores empty spans. With no header, add(1, 0) does nothing, and with no footer the footer
    // span below starts after it ends.
    if (first == 0 || last < first) return;
    if (!changed.empty() && changed.back().last.value() + 1 >= first) {
      // Merges a stretch touching or overlapping the last one, keeping the larger end.
      changed.back().last = LineNumber(std::max(last, changed.back().last.value()));
    } else {
      changed.push_back({LineNumber(first), LineNumber(last)});
    }
  };
  if (gcode_) {
    // The header's lines, but the start blocks kept as they stand.
    for (const OutputLineOrigin& origin : gcode_->header) {
      // The G-code header is made from the template, but the start blocks are input lines copied
      // as they stand, so they are not changed lines.
      if (origin.source != LineSource::kStartBlock) add(origin.outputLine, origin.outputLine);
    }
  } else {
    // Every marker-rule header line comes from the template or a marker fill, so the whole header
    // counts as changed.
    add(1, headerLines_);
    for (const LineSpan& body : changedBody_) add(headerLines_ + body.first.value(), headerLines_ + body.last.value());
  }
  // The footer comes last and is written entirely from the template.
  add(headerLines_ + bodyLines_ + 1, OutputLines());
  return changed;
}

// Gives the text expected at a template-made output line, or null where the line is the input's,
// in the body or a marker fill. Footer and marker-rule header texts are built into `scratch`,
// which must outlive the returned pointer. The line must be between 1 and OutputLines.
const std::string* ConversionTrace::TemplateLineText(std::uint64_t line, std::string& scratch) const {
  if (line > headerLines_ + bodyLines_) {
    scratch = std::string(footer_[line - headerLines_ - bodyLines_ - 1].text);
    return &scratch;
  }
  if (line > headerLines_) return nullptr;
  if (gcode_) return &gcode_->header[line - 1].written;
  // Walks the parts in order and stops at the first whose span reaches past `line`; markers with
  // no matches have an empty span and are passed over.
  for (const HeaderPart& part : header_) {
    const std::uint64_t length = IsMarker(part.kind) ? matches_[part.condition] : 1;
    if (line >= part.firstOutputLine + length) continue;
    if (IsMarker(part.kind)) return nullptr;  // filled from an input block
    // The program-number line is rebuilt from the entry and model names exactly as the conversion
    // writes it.
    scratch = part.kind == MarkerKind::ProgramNumber ? ProgramNumberLine(part.text, entryName_, settings_.modelName)
                                                     : std::string(part.text);
    return &scratch;
  }
  return nullptr;
}

// Checks that an output file fits this trace: every template-made line must equal its expected
// text byte for byte, body lines are skipped, and the line count must equal OutputLines.
bool ConversionTrace::OutputFits(const OpenFile& output, const CancelToken& cancel) const {
  if (!Built()) return false;
  LineReader reader(output);
  std::string_view line;
  std::string scratch;
  std::uint64_t number = 0;
  const std::uint64_t total = OutputLines();
  while (reader.Next(line)) {
    ++number;
    // Cancellation is checked once every 4096 lines.
    if ((number & 0xFFF) == 0) cancel.ThrowIfRequested();
    // One line more than expected already proves a misfit, so the read stops here.
    if (number > total) return false;
    if (number > headerLines_ && number <= headerLines_ + bodyLines_) continue;
    const std::string* text = TemplateLineText(number, scratch);
    if (text != nullptr && line != *text) return false;
  }
  // Called only after the full read, so that a file changing during the comparison is not reported
  // as fitting.
  output.CheckUnchanged("compared");
  return number == total;
}

std::size_t ConversionTrace::IndexBytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Counts capacity rather than size, so the figure includes steps allocated but not yet used.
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

// Binary search that needs `after` to be false for a leading part of the steps and true for the
// rest, which holds because the kept counts never decrease. It gives the last step where `after`
// is false, or 0 when it holds from the first step.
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

// Turns a kept step back into the cursor the body pass had at it.
ConversionTrace::Cursor ConversionTrace::CursorAtStep(std::size_t step) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  Cursor cursor;
  // With no step kept, the zero cursor is the start of the file, where every count is 0.
  if (steps_.empty()) return cursor;
  // A step past the end is clamped to the last one kept.
  step = std::min(step, steps_.size() - 1);
  cursor.line = step * step_;
  cursor.body = steps_[step].bodyBefore;
  std::copy(std::begin(steps_[step].matchesBefore), std::end(steps_[step].matchesBefore), std::begin(cursor.matches));
  return cursor;
}

// One input line replayed: where the counts stood before it and what the
// rules made of it.
struct ConversionTrace::Replayed {
  // 0-based; Number() gives the 1-based line used in labels.
  LineIndex line{0};
  // Points into the vector the read returned, so it is valid only during the callback.
  const TracedLine* text = nullptr;
  Cursor before;
  // The bits ScanBodyLine found, used both for the body rules and to tell whether a drop pattern
  // is held.
  unsigned traits = 0;
  std::vector<RecordingSink::Line> written;
  // Whether this line holds each condition; the cursor's match counts were raised for every
  // condition held.
  bool holds[kMaxConditions] = {};
  bool whole = true;  // false from a line read cut until the counts are known again
};

template <typename Each>
void ConversionTrace::Replay(Cursor& cursor, const TracedLineReader& read, Each each) const {
  bool lost = false;
  const std::uint64_t limit = ReplayLimit();
  while (cursor.line < limit) {
    const std::vector<TracedLine> lines =
        read(LineIndex(cursor.line), static_cast<std::size_t>(std::min<std::uint64_t>(step_, limit - cursor.line)));
    if (lines.empty()) return;
    for (const TracedLine& text : lines) {
      // At every kept count the replay stands where Build stood, and a
      // stretch read cut is left behind.
      if (cursor.line % step_ == 0 && cursor.line / step_ < StepCount()) {
        cursor = CursorAtStep(static_cast<std::size_t>(cursor.line / step_));
        lost = false;
      }
      // A cut line may hide condition matches or rule bytes, so every line after it is marked not
      // whole until the next reset.
      if (!text.whole) lost = true;
      Replayed replayed;
      replayed.line = LineIndex(cursor.line);
      replayed.text = &text;
      replayed.before = cursor;
      replayed.whole = !lost;
      // The same scan and rules as the conversion, but every line goes through them here, and the
      // written lines are kept with their rules.
      replayed.traits = ScanBodyLine(text.bytes);
      RecordingSink sink;
      FilterBodyLine(settings_.format, text.bytes, replayed.traits, sink);
      replayed.written = std::move(sink.lines);
      // Every condition is searched on every line here, without the watched-byte shortcut that
      // ReadBody uses.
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
    // r.before.matches[c] is the number of earlier lines holding the condition, which is this
    // line's match index. Lines below `first` are skipped.
    if (!r.holds[c] || r.before.matches[c] < first) return true;
    const std::string& bytes = r.text->bytes;
    OutputLineOrigin origin;
    origin.outputLine = part.firstOutputLine + r.before.matches[c];
    origin.source = part.kind == MarkerKind::Spindle ? LineSource::kSpindleMarker : LineSource::kToolLengthMarker;
    origin.templateLine = part.templateLine;
    origin.inputLine = r.line.Number().value();
    // The text is the marker rule's line built from this input line, with the piece it takes kept
    // apart for the description.
    origin.written = part.rule.LineFor(bytes);
    origin.taken = std::string(part.rule.Piece(bytes));
    origin.whole = r.whole;
    into.push_back(std::move(origin));
    // Stops the replay once `count` matches are labelled.
    return ++made < count;
  });
}

// `first` is the body line from 1. Origins are added in body order, at most `count` of them.
void ConversionTrace::BodyOrigins(std::uint64_t first, std::size_t count, const TracedLineReader& read,
                                  std::vector<OutputLineOrigin>& into) const {
  // The last kept count with fewer than `first` body lines before it.
  Cursor cursor = CursorAtStep(StepBefore([&](const Step& step) { return first - 1 < step.bodyBefore; }));
  std::size_t made = 0;
  Replay(cursor, read, [&](const Replayed& r) {
    // One input line may write several body lines; the i-th of them is body line r.before.body + i
    // + 1, and the ones before `first` are skipped.
    for (std::size_t i = 0; i < r.written.size() && made < count; ++i) {
      const std::uint64_t body = r.before.body + i + 1;
      if (body < first) continue;
      const std::string_view line = r.text->bytes;
      OutputLineOrigin origin;
      origin.outputLine = headerLines_ + body;
      origin.source = LineSource::kBody;
      origin.rule = r.written[i].rule;
      origin.inputLine = r.line.Number().value();
      origin.written = r.written[i].text;
      origin.whole = r.whole;
      if (origin.rule == BodyRule::kToolLengthRewrite) {
        // "G0" stands for what the rule cut off the front; its end goes too.
        const std::string_view kept = ToolLengthRewriteTail(line);
        const std::size_t start = kept.empty() ? line.size() : static_cast<std::size_t>(kept.data() - line.data());
        origin.cutBefore = std::string(line.substr(0, start));
        origin.cutAfter = std::string(line.substr(std::min(line.size(), start + kept.size())));
        // An empty tail means the rule kept nothing: the whole line is counted in cutBefore and
        // nothing after it.
        if (kept.empty()) origin.cutAfter.clear();
      } else if (origin.rule == BodyRule::kSpindleCut) {
        // The spindle cut writes a front part of the line, so whatever follows that length is what
        // it cut.
        origin.cutAfter = std::string(line.substr(origin.written.size()));
      }
      into.push_back(std::move(origin));
      ++made;
    }
    return made < count;
  });
}

std::vector<OutputLineOrigin> ConversionTrace::OutputOrigins(LineNumber from, std::size_t count,
                                                             const TracedLineReader& read) const {
  std::vector<OutputLineOrigin> origins;
  const std::uint64_t first = from.value();
  if (!TotalsKnown() || first == 0) return origins;
  if (gcode_) return GcodeOrigins(first, count, read);
  // While the body pass goes on, where the body ends is not known yet: a
  // line after the header is looked for in the body as far as it is passed.
  const bool built = Built();
  const std::uint64_t bodyEnd = built ? headerLines_ + bodyLines_ : UINT64_MAX - 1;
  // Once built, the range is clamped to the end of the footer; before that, no end is known.
  const std::uint64_t end = built ? std::min(first + count, OutputLines() + 1) : first + count;
  std::uint64_t k = first;
  // Each turn labels one header part's lines, a stretch of body or one footer line. `wanted` says
  // how many lines it should add, and getting fewer ends the loop.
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
          origin.written = ProgramNumberLine(part->text, entryName_, settings_.modelName);
        } else {
          origin.source = LineSource::kHeaderTemplate;
          origin.written = std::string(part->text);
        }
        origins.push_back(std::move(origin));
      }
    } else if (k <= bodyEnd) {
      // Every body line left in the range is asked for in one replay.
      wanted = std::min(end - k, bodyEnd + 1 - k);
      BodyOrigins(k - headerLines_, static_cast<std::size_t>(wanted), read, origins);
    } else {
      origins.push_back(FooterOrigin(k));
    }
    if (origins.size() - before < wanted) break;  // the input's lines ran out
    k += wanted;
  }
  return origins;
}

// Labels what became of input lines from `first` onward, at most `count` of them, from a replay of
// the lines.
std::vector<InputLineFate> ConversionTrace::InputFates(LineNumber first, std::size_t count,
                                                       const TracedLineReader& read) const {
  std::vector<InputLineFate> fates;
  if (!TotalsKnown() || first.value() == 0 || count == 0) return fates;
  if (gcode_) return GcodeFates(first.value(), count);
  Cursor cursor = CursorAtStep(static_cast<std::size_t>(first.Index().value() / step_));
  Replay(cursor, read, [&](const Replayed& r) {
    if (r.line.Number() < first) return true;
    InputLineFate fate;
    fate.inputLine = r.line.Number().value();
    fate.whole = r.whole;
    for (std::size_t i = 0; i < r.written.size(); ++i) {
      // Output lines are shifted past the header; the body numbers follow those the replay
      // counted.
      fate.written.push_back({headerLines_ + r.before.body + i + 1, r.written[i].rule});
    }
    // The pattern is only searched for when the scan found a drop pattern, and the first pattern
    // in table order is named.
    if (r.traits & kHoldsDropPattern) fate.dropPattern = DropPatternIn(r.text->bytes);
    for (const HeaderPart& part : header_) {
      if (IsMarker(part.kind) && r.holds[part.condition]) {
        // A marker line is output at the marker's first line plus its match index, as in
        // MarkerOrigins.
        fate.filled.push_back({part.firstOutputLine + r.before.matches[part.condition], part.templateLine, part.kind});
      }
    }
    fates.push_back(std::move(fate));
    return fates.size() < count;
  });
  return fates;
}

// The line must lie after the body. The footer's index is counted from 0 after the header and the
// body.
OutputLineOrigin ConversionTrace::FooterOrigin(std::uint64_t outputLine) const {
  const FooterPart& part = footer_[outputLine - headerLines_ - bodyLines_ - 1];
  OutputLineOrigin origin;
  origin.outputLine = outputLine;
  origin.source = LineSource::kFooterTemplate;
  origin.templateLine = part.templateLine;
  origin.written = std::string(part.text);
  return origin;
}

namespace {

// Keeps the lines a writer writes, which go nowhere else.
struct KeptLines : LineTap {
  std::vector<std::string> lines;
  void Line(std::string_view line, std::uint64_t) override { lines.emplace_back(line); }
};

}  // namespace

void ConversionTrace::BuildGcode(const OpenFile& input, const CancelToken& cancel) {
  // The lines and bytes as a conversion's first read counts them, and the
  // plan it makes of them: where the start ends and the end begins.
  const PrePass counted(input, {}, cancel);
  auto gcode = std::make_unique<Gcode>();
  // Without a header template held, the path is empty.
  const GcodeHeaderTemplate header(settings_.format, headerTemplate_,
                                   settings_.templates.header ? settings_.templates.header->path()
                                                              : std::filesystem::path());
  gcode->plan = PlanGcodeProgram(header, input, counted.bytes(), counted.lines(), settings_.lengthOffset, cancel);
  const GcodeProgramPlan& plan = gcode->plan;

  // The header, written as a conversion writes it, into nowhere; each line
  // labelled by the template line (or the program's start block) it comes from.
  KeptLines written;
  {
    LineWriter nowhere(platform::OpenNullOutput(), platform::NullOutputPath());
    nowhere.SetTap(&written);
    WriteGcodeHeader(header, plan, entryName_, settings_.modelName, nowhere);
    // The tap is cleared while `written` is still in scope, so the writer keeps no pointer to it.
    nowhere.SetTap(nullptr);
  }
  std::vector<std::uint64_t> beforeToolLength;
  // Start blocks kept before the tool-length line, as input line numbers from 1.
  for (std::size_t i = 0; i < plan.start.size(); ++i) {
    if (plan.start[i] == GcodeProgramPlan::Start::kBeforeToolLength) beforeToolLength.push_back(i + 1);
  }
  bool startBlocksWritten = false;
  std::vector<OutputLineOrigin>& origins = gcode->header;
  for (const GcodeHeaderTemplate::Line& line : header.lines()) {
    using Kind = GcodeHeaderTemplate::Kind;
    // The kept start blocks are labelled in one group just before the first tool-length template
    // line. The labels must follow the written lines one for one, and the size check below catches
    // a mismatch in number only.
    if (line.kind == Kind::kToolLength && !startBlocksWritten) {
      for (const std::uint64_t kept : beforeToolLength) {
        OutputLineOrigin origin;
        origin.source = LineSource::kStartBlock;
        origin.inputLine = kept;
        origins.push_back(std::move(origin));
      }
      startBlocksWritten = true;
    }
    OutputLineOrigin origin;
    origin.templateLine = line.number;
    switch (line.kind) {
      case Kind::kPlain: origin.source = LineSource::kHeaderTemplate; break;
      case Kind::kProgramNumber: origin.source = LineSource::kProgramNumber; break;
      case Kind::kToolCall:
        origin.source = LineSource::kFirstToolLine;
        origin.filledWith = "tool call";
        origin.inputLine = plan.tool.toolCallLine;
        break;
      case Kind::kToolLength:
        origin.source = LineSource::kFirstToolLine;
        origin.filledWith = "tool length";
        origin.inputLine = plan.tool.toolLengthLine;
        break;
      case Kind::kSpindle:
        origin.source = LineSource::kFirstToolLine;
        origin.filledWith = "spindle start";
        origin.inputLine = plan.tool.spindleLine;
        break;
    }
    origins.push_back(std::move(origin));
  }
  // Each label must pair with one written line, otherwise every later output number would shift.
  if (origins.size() != written.lines.size()) {
    throw std::logic_error("the G-code header's labels do not follow the lines it writes");
  }
  // Output lines are numbered from 1 in written order, and each label takes over the text written
  // there.
  for (std::size_t i = 0; i < origins.size(); ++i) {
    OutputLineOrigin& origin = origins[i];
    origin.outputLine = i + 1;
    origin.written = std::move(written.lines[i]);
    // Lets GcodeFates find the header line a kept start block became.
    if (origin.source == LineSource::kStartBlock) gcode->startBlockAt[origin.inputLine] = origin.outputLine;
    // An inputLine of 0 means the plan found no line for this fill, so nothing is indexed for it.
    if (origin.source == LineSource::kFirstToolLine && origin.inputLine != 0) {
      gcode->firstTool[origin.inputLine].push_back(origin.outputLine);
    }
  }

  // The body: the lines the plan keeps where they stand (GcodeProgramPlan::BodyWrites),
  // the start's and the end's one by one, the lines between them as one run.
  const std::uint64_t lines = static_cast<std::uint64_t>(counted.lines());
  // Clamped to one past the last line, so plan positions beyond the file never add lines that do
  // not exist.
  const std::uint64_t startEnd = std::min(plan.startEnd, lines + 1);
  for (std::uint64_t l = 1; l < startEnd; ++l) {
    if (plan.BodyWrites(l)) gcode->Keep(l);
  }
  const std::uint64_t endFirst = std::min(std::max(startEnd, plan.endStart), lines + 1);
  const std::uint64_t endLast = std::min(std::max(endFirst, plan.endStart + plan.endDropped.size()), lines + 1);
  gcode->KeepRun(startEnd, endFirst - startEnd);
  for (std::uint64_t l = endFirst; l < endLast; ++l) {
    if (plan.BodyWrites(l)) gcode->Keep(l);
  }
  gcode->KeepRun(endLast, lines + 1 - endLast);

  {
    const std::lock_guard<std::mutex> lock(mutex_);
    inputLines_ = lines;
    headerLines_ = origins.size();
    // The last run's last body number is the body's length, because runs follow one another
    // without gaps.
    bodyLines_ = gcode->runs.empty() ? 0 : gcode->runs.back().body + gcode->runs.back().length - 1;
    footerLines_ = footer_.size();
    // All totals and the plan are published under the lock together; no steps are kept, since the
    // G-code queries never replay.
    gcode_ = std::move(gcode);
  }
  bytesRead_.store(counted.bytes(), std::memory_order_relaxed);
  // Totals and Built become true at once: this path has no stage between them.
  totalsKnown_.store(true, std::memory_order_release);
  built_.store(true, std::memory_order_release);
}

// Labels output lines from `first`, reading only the body stretches asked for, one read per run.
std::vector<OutputLineOrigin> ConversionTrace::GcodeOrigins(std::uint64_t first, std::size_t count,
                                                            const TracedLineReader& read) const {
  std::vector<OutputLineOrigin> origins;
  const std::uint64_t end = std::min(first + count, OutputLines() + 1);
  std::uint64_t k = first;
  while (k < end) {
    if (k <= headerLines_) {
      origins.push_back(gcode_->header[k - 1]);
      ++k;
    } else if (k <= headerLines_ + bodyLines_) {
      // The program's own lines, one read per run of them.
      const std::uint64_t body = k - headerLines_;
      const Gcode::Run* run = gcode_->RunOfBody(body);
      if (run == nullptr) break;
      // The input line is at the same offset inside the run as the body line.
      const std::uint64_t from = run->input + (body - run->body);
      // Limited to the rest of this run and to the range, so one read covers input lines that
      // follow one another.
      const std::uint64_t wanted = std::min(end - k, run->body + run->length - body);
      const std::vector<TracedLine> lines = read(LineNumber(from).Index(), static_cast<std::size_t>(wanted));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        OutputLineOrigin origin;
        origin.outputLine = k + i;
        origin.source = LineSource::kBody;
        origin.inputLine = from + i;
        origin.written = lines[i].bytes;
        origin.whole = lines[i].whole;
        origins.push_back(std::move(origin));
      }
      // A short read means the file now has fewer lines than the plan counted, so labelling stops.
      if (lines.size() < wanted) break;  // the input's lines ran out
      k += wanted;
    } else {
      origins.push_back(FooterOrigin(k));
      ++k;
    }
  }
  return origins;
}

// Answered from the plan and the header labels without reading the file; the range is clamped to
// the input's lines.
std::vector<InputLineFate> ConversionTrace::GcodeFates(std::uint64_t first, std::size_t count) const {
  std::vector<InputLineFate> fates;
  const GcodeProgramPlan& plan = gcode_->plan;
  const std::uint64_t end = std::min(first + count, inputLines_ + 1);
  for (std::uint64_t l = first; l < end; ++l) {
    InputLineFate fate;
    fate.inputLine = l;
    // A line in a run is copied into the body. A kept start block is in the header. Any other line
    // is left out, as a start block when it lies before startEnd and as an end block otherwise.
    if (const Gcode::Run* run = gcode_->RunOfInput(l)) {
      fate.written.push_back({headerLines_ + run->body + (l - run->input), BodyRule::kCopy});
    } else if (const auto at = gcode_->startBlockAt.find(l); at != gcode_->startBlockAt.end()) {
      fate.written.push_back({at->second, BodyRule::kCopy});
    } else if (l < plan.startEnd) {
      fate.leftOutAs = "a block of the program's start, which the header says";
    } else {
      fate.leftOutAs = "a block of the program's end, which the footer says";
    }
    // Besides its own fate, a line may supply the first tool's call, tool length or spindle start
    // to one or more header lines.
    if (const auto fills = gcode_->firstTool.find(l); fills != gcode_->firstTool.end()) {
      fate.fillsFirstTool = fills->second;
    }
    fates.push_back(std::move(fate));
  }
  return fates;
}

}  // namespace trelvane

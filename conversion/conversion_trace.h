#pragma once

// Where every line of a converted program came from, and what became of every
// line of its input: told by the conversion's own rules, replayed. Under the
// G-code rules, told by their plan of the program (gcode_rules.h): the
// header as they fill it, the body as the program's own lines, the footer. A machinist
// reading a ".ncd" beside its ".tap" asks why a block looks as it does; the
// answer is the rule that wrote it (a template line, a marker filled from an
// input block, a body block copied, rewritten or cut) or, for an input block
// that is missing, the drop pattern that left it out.
//
// The trace never writes a program and never holds one. It reads the input
// twice: first for the blocks the header's markers take, then from its start,
// as the body pass of a conversion does, and keeps a few counts for every
// stretch of lines: how many body lines the rules wrote
// before it and how many of its blocks the header's markers took. Any window
// of lines, anywhere in a gigabyte program, is then labelled by replaying
// the same rules (FilterBodyLine, the header's marker rules, the footer's
// template walk) over at most one stretch of input lines before it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "exact_rules/body_filter.h"
#include "shop/controller_format.h"
#include "exact_rules/header_merge.h"
#include "files/cancel.h"
#include "files/line_position.h"
#include "files/open_file.h"

namespace trelvane {

// One input line read back for a trace: its bytes and whether they are all of it.
struct TracedLine {
  std::string bytes;
  bool whole = true;  // false when only the start of a very long line was read
};

// Reads up to `count` lines of the input from line `first`, fewer where the
// lines end or are not known yet. The trace asks for the lines it
// replays; a viewer hands it those of the program it shows.
using TracedLineReader = std::function<std::vector<TracedLine>(LineIndex first, std::size_t count)>;

// What wrote one line of a converted program.
enum class LineSource {
  kHeaderTemplate,    // a plain line of the header template, as it stands
  kProgramNumber,     // the program-number marker line with the program's name (and model) added
  kToolLengthMarker,  // a tool-length marker line filled from an input block
  kSpindleMarker,     // a spindle marker line filled from an input block
  kBody,              // a body rule (see BodyRule) applied to an input block
  kFooterTemplate,    // a line of the footer template, as it stands
  // Under the G-code rules:
  kFirstToolLine,     // a header template line filled with what the program says of its first tool
  kStartBlock,        // a block of the program's start, kept before the header's tool-length line
};

// Where one line of a converted program came from.
struct OutputLineOrigin {
  std::uint64_t outputLine = 0;    // from 1
  LineSource source = LineSource::kHeaderTemplate;
  BodyRule rule = BodyRule::kCopy;  // for kBody
  std::uint64_t templateLine = 0;  // the header or footer template's line (from 1, notes counted)
  std::uint64_t inputLine = 0;     // the input line (from 1) a marker or body line was made from
  std::string written;             // the line as the rules write it
  std::string taken;               // a marker's piece of the input block
  std::string cutBefore;           // what a body rule cut off the front of the block ("G43")
  std::string cutAfter;            // ... and off its end ("H1", "S1000 M3")
  std::string_view filledWith;     // for kFirstToolLine: what of the first tool ("tool call")
  bool whole = true;               // false when the input line was too long to be read whole
};

// One line a body rule wrote from an input line.
struct WrittenBodyLine {
  std::uint64_t outputLine = 0;
  BodyRule rule = BodyRule::kCopy;
};

// One header line a marker filled from an input line.
struct FilledMarkerLine {
  std::uint64_t outputLine = 0;
  std::uint64_t templateLine = 0;
  MarkerKind kind = MarkerKind::None;
};

// What became of one line of the input.
struct InputLineFate {
  std::uint64_t inputLine = 0;            // from 1
  std::vector<WrittenBodyLine> written;   // the body lines made from it, in order
  std::vector<FilledMarkerLine> filled;   // the header lines its block filled, in order
  std::string_view dropPattern;           // the drop pattern that kept it out of the body; empty when copied
  std::string_view leftOutAs;             // under the G-code rules: the part of the program left out ("start block")
  std::vector<std::uint64_t> fillsFirstTool;  // under the G-code rules: the header lines its block filled
  bool whole = true;
};

// The block a drop pattern matches, as a machinist names it ("comment").
std::string_view DropPatternBlock(std::string_view pattern);

// The first of the drop patterns, in the table's order, that `line` holds;
// empty when it holds none.
std::string_view DropPatternIn(std::string_view line);

// A line's origin or fate said in words, for a label beside it.
std::string DescribeOrigin(const OutputLineOrigin& origin);
std::string DescribeFate(const InputLineFate& fate);

class ConversionTrace {
 public:
  // Lines of input between two kept counts: a window is labelled by
  // replaying at most this many lines before it.
  static constexpr std::uint64_t kLinesPerStep = 1024;

  // Traces the conversion of the program named `entryName` with
  // `settings`: with the templates they hold, or, holding none, with those
  // of their format read now from their app folder (FileError when one
  // cannot be read).
  ConversionTrace(ConversionSettings settings, std::string entryName, std::uint64_t linesPerStep = kLinesPerStep);
  ~ConversionTrace();
  ConversionTrace(const ConversionTrace&) = delete;
  ConversionTrace& operator=(const ConversionTrace&) = delete;

  const ConversionSettings& settings() const { return settings_; }

  // Reads `input`: first for the blocks the header's markers take (the
  // header's marker passes, which search the file for their text), then once
  // from its start, splitting its lines as a conversion does and counting
  // what the rules make of each. May run on a thread of its own, once: the
  // labels can be asked for meanwhile, from TotalsKnown() on, and those of
  // the lines it has passed are given at once. Throws FileError when the
  // input cannot be read or changed between the two reads, Cancelled when
  // `cancel` is raised.
  void Build(const OpenFile& input, const CancelToken& cancel = CancelToken::Never());
  // Build's two reads, the first of which must have ended before the second starts.
  void CountMarkerBlocks(const OpenFile& input, const CancelToken& cancel = CancelToken::Never());
  void ReadBody(const OpenFile& input, const CancelToken& cancel = CancelToken::Never());
  // True once the header is known: labels can be asked for.
  bool TotalsKnown() const { return totalsKnown_.load(std::memory_order_acquire); }
  // True once Build has read the whole input.
  bool Built() const { return built_.load(std::memory_order_acquire); }
  // The bytes Build has read so far, for a progress figure (any thread).
  std::uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

  // The lines of the input, and of the converted program and its three
  // parts: the header's from TotalsKnown(), the others once Built().
  std::uint64_t InputLines() const { return inputLines_; }
  std::uint64_t HeaderLines() const { return headerLines_; }
  std::uint64_t BodyLines() const { return bodyLines_; }
  std::uint64_t FooterLines() const { return footerLines_; }
  std::uint64_t OutputLines() const { return headerLines_ + bodyLines_ + footerLines_; }

  // The origins of up to `count` output lines from line `first`,
  // in order; fewer where the program ends, where `read` gives too few
  // lines, or, while Build goes on, where it has not passed yet.
  std::vector<OutputLineOrigin> OutputOrigins(LineNumber first, std::size_t count,
                                              const TracedLineReader& read) const;
  // The fates of up to `count` input lines from line `first`, as far as
  // the same allows.
  std::vector<InputLineFate> InputFates(LineNumber first, std::size_t count, const TracedLineReader& read) const;

  // The body's rewritten lines kept in at most this many stretches.
  static constexpr std::size_t kMostChangedStretches = std::size_t{1} << 16;

  // The lines of the converted program that are not a line of the input as
  // it stands, once Built(): under the exact rules the header (its template
  // lines, the program-number line, the marker lines filled from input
  // blocks), the body lines a rule rewrote (the tool-length block as a rapid
  // move, a spindle block cut; not a block copied, nor one Kavrel's spindle
  // rule writes whole) and the footer; under the G-code rules the header
  // but the start blocks it keeps as they stand, and the footer. Ascending
  // stretches apart from each other: a header, a footer and a stretch for
  // each rewritten block, whatever the program's size.
  std::vector<LineSpan> ChangedOutputLines() const;
  // False when the body's rewritten lines lay in more than
  // kMostChangedStretches stretches: those after the last kept one are not
  // among ChangedOutputLines (the header's and the footer's always are).
  bool ChangedLinesComplete() const { return changedComplete_; }

  // Whether `output` can be this conversion, once Built(): it has as many
  // lines as the rules write, and the header's and footer's lines that come
  // from the templates alone (the program-number line with the program's
  // name, the plain template lines; every header line under the G-code rules)
  // stand there as the rules write them. The marker lines and the body are
  // not compared: that would take the input's lines again. Reads `output`
  // once, holding none of it. Throws FileError, or Cancelled when `cancel`
  // is raised.
  bool OutputFits(const OpenFile& output, const CancelToken& cancel = CancelToken::Never()) const;

  // The memory the kept counts take, in bytes, for the benchmarks.
  std::size_t IndexBytes() const;

 private:
  static constexpr std::size_t kMaxConditions = 2;

  // One line of the header as the template walk gives it: a plain or
  // program-number line (one output line), or a marker line (one per input
  // block holding its condition).
  struct HeaderPart {
    std::uint64_t templateLine = 0;
    std::string_view text;
    MarkerKind kind = MarkerKind::None;
    MarkerRule rule;
    std::size_t condition = 0;   // index into conditions_, for markers
    std::uint64_t firstOutputLine = 0;
  };
  struct FooterPart {
    std::uint64_t templateLine = 0;
    std::string_view text;
  };
  // The counts before input line `index * step_`.
  struct Step {
    std::uint64_t bodyBefore = 0;
    std::uint64_t matchesBefore[kMaxConditions] = {};
  };
  // Where a replay stands: the next input line (from 0), the body lines
  // written before it and the matches of each condition before it.
  struct Cursor {
    std::uint64_t line = 0;
    std::uint64_t body = 0;
    std::uint64_t matches[kMaxConditions] = {};
  };

  struct Replayed;

  static bool IsMarker(MarkerKind kind);
  std::size_t ConditionIndex(std::string_view condition) const;
  Cursor CursorAtStep(std::size_t step) const;
  // The last kept count before the first one `after` holds for (counts grow
  // from step to step), or the first when `after` holds for all.
  std::size_t StepBefore(const std::function<bool(const Step&)>& after) const;
  // The input lines a replay may go through now, and the counts kept so far.
  std::uint64_t ReplayLimit() const;
  std::size_t StepCount() const;
  // Reads lines from `cursor.line` in stretches and replays the rules over
  // each, calling each(const Replayed&) and advancing the cursor, until each
  // returns false or the lines run out.
  template <typename Each>
  void Replay(Cursor& cursor, const TracedLineReader& read, Each each) const;
  // The origins of the `count` lines of marker part `part` from its `first`-th (from 0).
  void MarkerOrigins(const HeaderPart& part, std::uint64_t first, std::size_t count, const TracedLineReader& read,
                     std::vector<OutputLineOrigin>& into) const;
  void BodyOrigins(std::uint64_t first, std::size_t count, const TracedLineReader& read,
                   std::vector<OutputLineOrigin>& into) const;

  // Under the G-code rules (the plan, kept apart).
  struct Gcode;
  void BuildGcode(const OpenFile& input, const CancelToken& cancel);
  // Body lines `first` to `last` (from 1) were rewritten, after any noted before.
  void NoteChangedBody(std::uint64_t first, std::uint64_t last);
  // The text the templates alone give output line `line`, when they do.
  const std::string* TemplateLineText(std::uint64_t line, std::string& scratch) const;
  std::vector<OutputLineOrigin> GcodeOrigins(std::uint64_t first, std::size_t count, const TracedLineReader& read) const;
  std::vector<InputLineFate> GcodeFates(std::uint64_t first, std::size_t count) const;
  OutputLineOrigin FooterOrigin(std::uint64_t outputLine) const;

  ConversionSettings settings_;
  std::string entryName_;
  std::string_view headerTemplate_;  // the held templates' bytes
  std::string_view footerTemplate_;
  std::unique_ptr<Gcode> gcode_;     // under the G-code rules, once built
  std::uint64_t step_;
  std::vector<std::string_view> conditions_;
  std::vector<HeaderPart> header_;
  std::vector<FooterPart> footer_;
  mutable std::mutex mutex_;  // guards steps_, inputLines_ and bodyLines_ while Build goes on
  std::vector<Step> steps_;
  std::uint64_t inputLines_ = 0;
  std::uint64_t matches_[kMaxConditions] = {};
  std::uint64_t headerLines_ = 0;
  std::uint64_t bodyLines_ = 0;
  std::uint64_t footerLines_ = 0;
  std::vector<LineSpan> changedBody_;  // in body lines (from 1), written by Build alone
  bool changedComplete_ = true;
  std::atomic<bool> totalsKnown_{false};
  std::atomic<bool> built_{false};
  std::atomic<std::uint64_t> bytesRead_{0};
};

}  // namespace trelvane

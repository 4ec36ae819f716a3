#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shop/controller_format.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "shop/run_window.h"
#include "shop/spindle_block.h"
#include "shop/text_ops.h"
#include "shop/tool_length_source.h"

namespace trelvane {

// The blocks of a generic start and end that never reach a converted program:
// program number, reference returns, safety block, rapid to a Z height, tool 1
// change, work offset with tool 0, comments, spindle start and program end
// (anything with "M3"), tape marks, and the tool-length block (rewritten).
inline constexpr std::string_view kDropPatterns[] = {
    ":0001", "G91 G28 X0 Y0 Z0", "G40 G17 G80 G49", kRapidToHeight, "T1 M6",
    "G54 G90 T0", "( ", "G91 G28 Z0", "G49 H0", "G28 X0 Y0", "M3", "%", "G43 Z"};

// Texts the checks of a conversion look for beside the drop patterns: a
// block the header takes a tool-length height from (kToolLengthSource,
// shop/tool_length_source.h), a tool change, and the words that start the
// spindle (kSpindleStartTexts, shop/spindle_block.h: found as text, "M3" is
// also in "M30").
inline constexpr std::string_view kToolChanges[] = {"M6", "M06"};

// What the body filter and the checks ask of a line, all found in one scan
// (ScanBodyLine).
enum BodyLineTraits : unsigned {
  kHoldsDropPattern = 1u,        // one of the 13 drop patterns
  kHoldsToolLength = 2u,         // "G43 Z" (a drop pattern too)
  kHoldsS = 4u,                  // a capital S: the spindle rule applies
  kHoldsToolLengthSource = 8u,   // "G0 G90": the header builds a tool-length line of it
  kHoldsToolChange = 16u,        // "M6" or "M06"
  kHoldsSpindleStart = 32u,      // "M3", "M03", "M4" or "M04"
  kAllBodyLineTraits = 63u,
};

// The traits of `line`, or 0 for a line that holds none of those texts and no
// "S", which is copied as it stands. The same as testing every text and "S"
// as a substring, but the line is passed over once: only the places
// holding a byte that begins a pattern, or an S, are looked at more closely,
// and a motion block such as "X1.2 Y3.4 Z-0.5" or "G1 X1.2 F900" has none
// or only a "G" that begins no pattern.
unsigned ScanBodyLine(std::string_view line);

// The bytes that begin a drop pattern, and "S": a line holding none of them
// has the traits 0.
inline constexpr std::string_view kBodyRuleStarts = ":G(TM%S";

// The tool-length block becomes a rapid move: "G0", then the line without its
// first 3 and last 2 characters ("G43 Z50. H1" gives "G0 Z50. ").
inline std::string_view ToolLengthRewriteTail(std::string_view line) {
  return line.size() > 5 ? line.substr(3, line.size() - 5) : std::string_view();
}

// Fanuc, Mitsubishi and Siemens take a block's speed into the header and cut
// the last eight characters ("S1000 M3", kSpindleWordLength) off it in the body.
inline bool CutsSpindleWord(ControllerFormat format) { return RulesOf(format).spindle == SpindleRule::kCutSpeed; }

// The body rule that wrote a line, for a sink that asks (see FilterBodyLine).
enum class BodyRule {
  kToolLengthRewrite,  // the tool-length block as a rapid move
  kSpindleWhole,       // Kavrel's spindle rule: the block with an S, whole
  kSpindleCut,         // the other formats': the block without its last eight characters
  kCopy,               // a block that holds no drop pattern, as it stands
};

namespace body_filter_detail {
template <typename Sink, typename = void>
struct AsksForRule : std::false_type {};
template <typename Sink>
struct AsksForRule<Sink, std::void_t<decltype(std::declval<Sink&>().Rule(BodyRule::kCopy))>> : std::true_type {};

// Tells a sink with Rule(BodyRule) which rule writes its next line; a
// conversion's writer has none, and nothing is done for it.
template <typename Sink>
inline void NoteRule(Sink& sink, BodyRule rule) {
  if constexpr (AsksForRule<Sink>::value) sink.Rule(rule);
}
}  // namespace body_filter_detail

// Writes the lines one input line gives in the body, in order: the tool-length
// block as a rapid move, the format's spindle line, and the line itself when it
// holds no drop pattern. `sink` is anything with WriteLine(pieces...); one
// that also has Rule(BodyRule) is told before each line which rule writes it.
// `traits` are those ScanBodyLine gives for `line`.
template <typename Sink>
void FilterBodyLine(ControllerFormat format, std::string_view line, unsigned traits, Sink& sink) {
  using body_filter_detail::NoteRule;
  if (traits == 0) {
    NoteRule(sink, BodyRule::kCopy);
    sink.WriteLine(line);
    return;
  }
  if (traits & kHoldsToolLength) {
    NoteRule(sink, BodyRule::kToolLengthRewrite);
    sink.WriteLine("G0", ToolLengthRewriteTail(line));
  }
  if (traits & kHoldsS) {
    if (RulesOf(format).spindle == SpindleRule::kWhole) {
      NoteRule(sink, BodyRule::kSpindleWhole);
      sink.WriteLine(line);
    } else if (CutsSpindleWord(format)) {
      NoteRule(sink, BodyRule::kSpindleCut);
      sink.WriteLine(WithoutLast(line, kSpindleWordLength));  // the speed went into the header
    }  // UserDefine has no spindle rule
  }
  if (!(traits & kHoldsDropPattern)) {
    NoteRule(sink, BodyRule::kCopy);
    sink.WriteLine(line);
  }
}

template <typename Sink>
void FilterBodyLine(ControllerFormat format, std::string_view line, Sink& sink) {
  FilterBodyLine(format, line, ScanBodyLine(line), sink);
}

// Told of every block a body rule looks at while the body is written: the
// checks of a conversion ride on the body pass this way.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // One input block with its line number, the traits ScanBodyLine gave it
  // (never 0) and the output line number of the first line written for it.
  virtual void Block(std::uint64_t number, std::string_view block, unsigned traits,
                     std::uint64_t firstWritten) = 0;
};

// Writes the body of a converted program: every line of `body` through
// FilterBodyLine. Per line it takes the run's steps before the line (events,
// stop, status) and then moves the progress bar to `progressStep`, which it
// advances. Hands `watcher`, when given, every block a rule looks at. Throws
// FileError, or Cancelled when the run is stopped.
void FilterBody(ControllerFormat format, LineReader& body, LineWriter& output, const std::string& entryName,
                RunSteps& steps, int& progressStep, BodyWatcher* watcher = nullptr);

}  // namespace trelvane

/*
 * Turns what a conversion's checks found into words for a machinist: a short name per kind, a
 * sentence per finding quoting the block read and what the rule wrote, a count, a summary
 * paragraph for a closing message and a line-per-finding report. ProgramFindings::Add counts every
 * finding but stores only some, and the report uses that gap to say how many went unlisted.
 */
#include "conversion/findings.h"

#include <utility>

namespace trelvane {
namespace {

// Wraps text in double quotes exactly as it stands; an empty block shows as a bare pair of quotes.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// Every finding raises total, but only the first kMaxKept are stored: after 250 adds, total is 250
// and kept holds the first 200, so FindingsReport ends that program with "50 findings more not
// listed".
void ProgramFindings::Add(Finding finding) {
  ++total;
  if (kept.size() < kMaxKept) kept.push_back(std::move(finding));
}

std::string_view KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kNoToolLengthLine: return "no tool-length line";
    case FindingKind::kToolLengthValue: return "tool-length height";
    case FindingKind::kSpindleLine: return "spindle line";
    case FindingKind::kNoSpindleLine: return "no spindle line";
    case FindingKind::kDroppedMove: return "move left out";
    case FindingKind::kSpindleCut: return "spindle cut";
    case FindingKind::kWrittenTwice: return "move written twice";
    case FindingKind::kLaterToolLength: return "later tool's length";
    case FindingKind::kModifyFeedCut: return "feed cut";
    case FindingKind::kModifySpindleCut: return "spindle speed cut";
  }
  // Reached only for a value outside the listed kinds, since every case returns.
  return "finding";
}

std::string FindingText(const Finding& f) {
  const std::string block = Quoted(f.inputText);
  const std::string written = Quoted(f.written);
  switch (f.kind) {
    case FindingKind::kNoToolLengthLine:
      // An empty inputText means the program has no tool-length block of its own, so only the
      // missing header line is told; otherwise the text also names that block and the plain move
      // it became.
      if (f.inputText.empty()) {
        return "no tool-length line in the header: the program has no \"G0 G90\" block to take the height "
               "from; check that the program sets its tool length";
      }
      return "no tool-length line in the header (the program has no \"G0 G90\" block to take the height "
             "from), and the program's own tool-length block " + block + " is turned into the plain move " +
             written + ": the program would run with no tool-length compensation";
    case FindingKind::kToolLengthValue:
      return "tool-length line " + written + " made from " + block +
             ": the height is not a plain number with a decimal point; the rule takes the block from its "
             "ninth character and adds \"0\", so the header's G43 height is wrong";
    case FindingKind::kSpindleLine:
      return "spindle line " + written + " made from " + block +
             ": the four characters taken are not the block's whole speed; the rule expects the block to "
             "end in \"S\", four digits and \" M3\"";
    case FindingKind::kNoSpindleLine:
      return "no spindle line in the header: block " + block +
             " starts the spindle, but no block of the program holds an \"S\" to take the speed from, so "
             "the converted program sets no spindle speed (and a block holding \"M3\" is left out of the "
             "body, so the spindle may not start at all); write the speed into the spindle block, as in "
             "\"S1000 M3\", and convert again";
    case FindingKind::kDroppedMove:
      return "block " + block + " is left out as a start or end block, and the move or feed in it is lost";
    case FindingKind::kSpindleCut:
      return "block " + block + " is cut to " + written +
             ": the eight characters removed are not just the speed and \" M3\"";
    case FindingKind::kWrittenTwice:
      // When the first writing equals the block itself there is nothing to show beside it, so the
      // shorter text is used.
      if (f.written == f.inputText) return "block " + block + " is written twice: its move runs twice";
      return "block " + block + " is written twice (first as " + written +
             "): its move runs twice, the first time as written there";
    case FindingKind::kLaterToolLength:
      return "tool-length block " + block + " of a later tool is turned into the plain move " + written +
             ": that tool runs without a tool-length compensation of its own";
    case FindingKind::kModifyFeedCut:
      return "feed: " + block + " became " + written +
             ": the five characters removed are not just the F word, so part of another word went";
    case FindingKind::kModifySpindleCut:
      return "spindle speed: " + block + " became " + written +
             ": the eight characters removed are not just the S word and \" M3\", so part of another word went";
  }
  // Only for a kind outside the listed ones: the caller gets an empty text.
  return {};
}

std::string FindingCount(std::uint64_t count) {
  // Singular only for exactly 1: 0 gives "0 findings", 2 gives "2 findings".
  return std::to_string(count) + (count == 1 ? " finding" : " findings");
}

void AppendFindingsSummary(std::string& message, const std::vector<ProgramFindings>& programs) {
  // An empty list leaves the message untouched; otherwise each program given gets a line with its
  // name and its total, not just its kept count.
  if (programs.empty()) return;
  message += "\n\nCheck before running: the conversion rules misfired on blocks of ";
  message += programs.size() == 1 ? "this program:" : "these programs:";
  for (const ProgramFindings& program : programs) {
    message += "\n" + program.entryName + ": " + FindingCount(program.total);
  }
}

std::string FindingsReport(const std::vector<ProgramFindings>& programs) {
  std::string report;
  for (const ProgramFindings& program : programs) {
    for (const Finding& finding : program.kept) {
      // The newline goes between entries, never before the first one.
      if (!report.empty()) report += "\n";
      report += program.entryName;
      // An inputLine of 0 marks a finding about the whole program, printed as "NAME: TEXT" with no
      // line number.
      if (finding.inputLine != 0) report += ":" + std::to_string(finding.inputLine);
      report += ": " + FindingText(finding);
    }
    if (program.total > program.kept.size()) {
      report += "\n" + program.entryName + ": " + FindingCount(program.total - program.kept.size()) +
                " more not listed";
    }
  }
  return report;
}

}  // namespace trelvane

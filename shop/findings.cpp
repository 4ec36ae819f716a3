/*
 * Builds the findings of the conversion checks, keeps them within fixed bounds and turns them into
 * text. MakeFinding quotes a block and what was written, cut at kMaxQuotedBytes on a UTF-8
 * character boundary, and records the whole size when it cuts. ProgramFindings keeps a program's
 * first 200 findings and counts the rest. BatchFindings lists programs until 1000 kept findings
 * are reached, trims the program that crosses that bound and only counts the later ones.
 * FindingText words a single finding, and the summary, report and unlisted-line functions turn the
 * batch counts into messages.
 */
#include "shop/findings.h"

#include <cstddef>
#include <utility>

#include "shop/tool_length_source.h"

namespace trelvane {
namespace {

// A text as a finding shows it: in quotes, and when only its start is held,
// marked as cut with its whole size.
std::string Quoted(std::string_view text, std::uint64_t wholeBytes) {
  // A wholeBytes of 0 marks a text held whole. Otherwise an ellipsis and the whole size follow, as
  // in "G1 X1..." (120000 bytes in all).
  if (wholeBytes == 0) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text) + "...\" (" + std::to_string(wholeBytes) + " bytes in all)";
}

// UTF-8 continuation bytes have the form 10xxxxxx; the 0xC0 mask keeps the top two bits to test
// that form.
bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The part of `text` a finding holds, and into `wholeBytes` its size when
// that is not all of it. The cut never splits a UTF-8 character, so a block
// in UTF-8 still shows as such (a character is at most four bytes).
std::string QuotedPart(std::string_view text, std::uint64_t& wholeBytes) {
  // wholeBytes is written only when the text is cut. A short text therefore keeps the 0 its
  // Finding member started with.
  if (text.size() <= kMaxQuotedBytes) return std::string(text);
  wholeBytes = text.size();
  return std::string(QuotedStart(text));
}

std::string MoreCount(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

// Backs off from offset 80 while the byte at the cut is a continuation byte, so the cut lands on a
// character's first byte. Take a three-byte character at offsets 79 to 81: text[80] is a
// continuation byte, so end becomes 79, and text[79] is a lead byte, so the text is cut to 79
// bytes. Three steps suffice because a character has at most three continuation bytes.
std::string_view QuotedStart(std::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return text;
  std::size_t end = kMaxQuotedBytes;
  for (int back = 0; back < 3 && end > 0 && IsContinuationByte(text[end]); ++back) --end;
  return text.substr(0, end);
}

Finding MakeFinding(FindingKind kind, std::uint64_t inputLine, std::uint64_t outputLine, std::string_view inputText,
                    std::string_view written) {
  // Both byte counts start at 0 from their member initializers, and QuotedPart sets each one only
  // when it cuts its text.
  Finding finding{kind, inputLine, outputLine, {}, {}};
  finding.inputText = QuotedPart(inputText, finding.inputBytes);
  finding.written = QuotedPart(written, finding.writtenBytes);
  return finding;
}

// total counts every finding. After the first 200, a finding is only counted.
void ProgramFindings::Add(Finding finding) {
  ++total;
  if (kept.size() < kMaxKept) kept.push_back(std::move(finding));
}

// A program without findings returns nullptr and is not counted among the programs.
const ProgramFindings* BatchFindings::Add(ProgramFindings program) {
  if (program.empty()) return nullptr;
  ++programs_;
  total_ += program.total;
  // kept_ never exceeds kMaxKept, because each list is cut to the room left, so this subtraction
  // cannot wrap. ReleaseListed leaves kept_ as it is, so released programs still use up room.
  const std::uint64_t room = kMaxKept - kept_;
  if (room == 0) {
    ++unlistedPrograms_;
    unlistedFindings_ += program.total;
    return nullptr;
  }
  // With 950 findings kept and a program holding 200, room is 50. Its list is cut to 50, kept_
  // reaches 1000, and every later program goes to the unlisted counts.
  if (program.kept.size() > room) {
    program.kept.erase(program.kept.begin() + static_cast<std::ptrdiff_t>(room), program.kept.end());
  }
  kept_ += program.kept.size();
  listed_.push_back(std::move(program));
  return &listed_.back();
}

// Each finding is worded by its kind, with inputText and written quoted along with their cut
// marks. Some kinds use written as plain words instead: kEmptyTemplate uses it for the template's
// role, kCoolantDiffers for the coolant difference, and kCutShort tests only whether it is empty.
std::string FindingText(const Finding& f) {
  const std::string block = Quoted(f.inputText, f.inputBytes);
  const std::string written = Quoted(f.written, f.writtenBytes);
  switch (f.kind) {
    case FindingKind::kNoToolLengthLine:
      // An empty inputText means the program has no tool-length block of its own, so only the
      // missing source block is named.
      if (f.inputText.empty()) {
        return "no tool-length line in the header: the program has no \"" + std::string(kToolLengthSource) +
               "\" block to take the height from; check that the program sets its tool length";
      }
      return "no tool-length line in the header (the program has no \"" + std::string(kToolLengthSource) +
             "\" block to take the height from), and the program's own tool-length block " + block + " is turned into the plain move " +
             written + ": the program would run with no tool-length compensation";
    case FindingKind::kToolLengthValue:
      return "tool-length line " + written + " made from " + block +
             ": the height is not a plain number with a decimal point; the rule takes the block from its " +
             std::string(kHeightPositionName) + " character and adds \"0\", so the header's G43 height is wrong";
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
      // The same text and the same whole size mean the first copy was written unchanged, so no
      // separate first form is shown.
      if (f.written == f.inputText && f.writtenBytes == f.inputBytes) return "block " + block + " is written twice: its move runs twice";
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
    case FindingKind::kEmptyTemplate:
      return "the " + std::string(f.written) + " " + block +
             " is empty, so the converted program gets nothing from it (a header template gives the tool "
             "call, the tool length and the spindle start, a footer template the program's end); fill it, "
             "or check that it was not caught while being saved";
    case FindingKind::kEndInBody:
      return "block " + block +
             " ends the program (or, for a \"%\", its transfer to the controller) before the program's last blocks: "
             "the controller stops there, and what follows, the footer included, never runs; check whether the "
             "file holds a second program or subprograms after the first";
    case FindingKind::kCoolantDiffers:
      return "the coolant differs from the program's: " + std::string(f.written) +
             "; every move runs as in the program, but check the coolant before running";
    case FindingKind::kCutShort: {
      const std::string check =
          ": the program may be cut short, or still being written by a CAM system or a copy when it was read. "
          "Check that the file is whole, and convert it again once it is";
      if (f.inputLine == 0) return "the program holds no block" + check;
      if (f.inputText.empty()) {
        return "no block from line " + std::to_string(f.inputLine) +
               " to the program's end (its last megabyte holds only blank lines and comments), so no program end "
               "(M30, M2 or \"%\") after its last block" + check;
      }
      const std::string line = "line " + std::to_string(f.inputLine) + " " + block;
      if (!f.written.empty()) {
        return "the program's last line, " + line +
               ", stops without its line end, in the middle of a block, and no program end (M30, M2 or \"%\") "
               "follows it" + check;
      }
      return "no program end (M30, M2 or \"%\") after the program's last block, " + line +
             "; the converted program would run that block and then the footer" + check;
    }
  }
  // Every enumerator returns above, so this is reached only for a value outside the enum, and it
  // gives an empty text.
  return {};
}

std::string FindingCount(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " finding" : " findings");
}

// Names listed programs up to kMaxNamed and sums their findings, so that the rest can be counted.
// Take 25 programs with 300 findings, the first 20 holding 260: the last line reads "... and 5
// more programs with 40 findings". Programs that were released or only counted fall into that
// remainder through programs() and total().
void AppendFindingsSummary(std::string& message, const BatchFindings& findings) {
  if (findings.empty()) return;
  message += "\n\nCheck before running: the conversion rules misfired on blocks of ";
  message += findings.programs() == 1 ? "this program:" : "these programs:";
  std::uint64_t named = 0;
  std::uint64_t namedFindings = 0;
  for (const ProgramFindings& program : findings.listed()) {
    if (named == BatchFindings::kMaxNamed) break;
    message += "\n" + program.entryName + ": " + FindingCount(program.total);
    ++named;
    namedFindings += program.total;
  }
  if (named < findings.programs()) {
    message += "\n... and " + MoreCount(findings.programs() - named, " more program", " more programs") +
               " with " + FindingCount(findings.total() - namedFindings);
  }
  // notKept covers the findings cut from a program's own list, those cut to fit the batch's room,
  // and those of programs that were only counted.
  if (findings.notKept() != 0) {
    message += "\nShow Details lists " + std::to_string(findings.kept()) + " of the " +
               FindingCount(findings.total()) + "; " + std::to_string(findings.notKept()) +
               (findings.notKept() == 1 ? " is" : " are") + " left out (at most " +
               std::to_string(ProgramFindings::kMaxKept) + " are listed per program, " +
               std::to_string(BatchFindings::kMaxKept) + " in all).";
  }
}

std::string FindingsReport(const BatchFindings& findings) {
  std::string report;
  for (const ProgramFindings& program : findings.listed()) {
    for (const Finding& finding : program.kept) {
      if (!report.empty()) report += "\n";
      report += program.entryName;
      if (finding.inputLine != 0) report += ":" + std::to_string(finding.inputLine);
      report += ": " + FindingText(finding);
    }
    // A program whose list was cut, by its own 200 bound or by the batch's room, gets a line
    // counting the findings left out.
    if (program.total > program.kept.size()) {
      report += "\n" + program.entryName + ": " + FindingCount(program.total - program.kept.size()) +
                " more not listed";
    }
  }
  if (const std::string unlisted = UnlistedFindingsLine(findings); !unlisted.empty()) {
    if (!report.empty()) report += "\n";
    report += unlisted;
  }
  return report;
}

// Counts only the programs that found no room at all. Findings trimmed from listed programs are
// reported by FindingsReport's per-program lines.
std::string UnlistedFindingsLine(const BatchFindings& findings) {
  if (findings.unlistedPrograms() == 0) return {};
  return "... and " + MoreCount(findings.unlistedFindings(), " more finding", " more findings") + " in " +
         MoreCount(findings.unlistedPrograms(), " more program", " more programs") + " not shown (at most " +
         std::to_string(BatchFindings::kMaxKept) + " findings are shown)";
}

}  // namespace trelvane

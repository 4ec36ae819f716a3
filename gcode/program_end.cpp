#include "gcode/program_end.h"

#include <algorithm>
#include <string_view>

#include "shop/held_template.h"
#include "files/file_error.h"
#include "files/line_reader.h"
#include "files/platform.h"

namespace trelvane {
namespace {

// What a controller passes over between words: blanks, NUL and DEL.
bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\x7f'; }

// Whether `line` runs anything: not blank, not only comments, not a block
// delete with nothing after it.
bool HoldsBlock(std::string_view line, GcodeBlock& block) {
  std::size_t i = 0;
  while (i < line.size() && Skipped(line[i])) ++i;
  if (i == line.size()) return false;
  ReadGcodeBlock(line.substr(i), block);
  return !(block.Blank() || block.CommentOnly());
}

[[noreturn]] void Changed(const OpenFile& input) {
  throw FileError(input.path(), "use", "it changed while being converted; nothing made from it was kept");
}

}  // namespace

bool ProgramEndReading::Ends(std::string_view block) {
  const auto ends = [this] {
    return block_.tapeMark || block_.Has('M', 30) || block_.Has('M', 2) || block_.Has('M', 99);
  };
  ReadGcodeBlock(block, block_);
  // A block read whole as written says all; one with something the reader
  // could not take ("\0M30", the lone "0" of "M3 0", which is M30, or of
  // "M2 0", which is M20) is read again as the controller reads it.
  if (block_.unreadableAt != GcodeBlock::kReadable) {
    compact_.clear();
    for (char c : block) {
      if (!Skipped(c)) compact_ += c;
    }
    ReadGcodeBlock(compact_, block_);
  }
  return ends();
}

ProgramTail ReadProgramTail(const OpenFile& input, std::uint64_t bytes, long long lines, std::uint64_t window) {
  ProgramTail tail;
  const std::uint64_t from = bytes > window ? bytes - window : 0;
  // One byte more before the window tells whether it starts a line.
  const std::uint64_t readFrom = from > 0 ? from - 1 : 0;
  std::string& buffer = tail.bytes;
  buffer.resize(static_cast<std::size_t>(bytes - readFrom));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const std::size_t n =
        platform::ReadAt(input.native(), buffer.data() + got, buffer.size() - got, readFrom + got, input.path());
    if (n == 0) Changed(input);  // shorter than its passes read it
    got += n;
  }
  tail.wholeProgram = from == 0;
  if (from > 0) {
    std::size_t begin = buffer.size();
    for (std::size_t q = 1; q < buffer.size(); ++q) {
      const char before = buffer[q - 1];
      if (before == '\n' || (before == '\r' && buffer[q] != '\n')) {
        begin = q;
        break;
      }
    }
    tail.lastLineOnly = begin == buffer.size();
    buffer.erase(0, tail.lastLineOnly ? 1 : begin);
  }
  std::uint64_t count = 0;
  ForEachLineOf(buffer, [&count](std::string_view) { ++count; });
  if (tail.lastLineOnly) count = 1;
  if (count > static_cast<std::uint64_t>(lines) || (tail.wholeProgram && count != static_cast<std::uint64_t>(lines))) {
    Changed(input);
  }
  tail.firstLine = static_cast<std::uint64_t>(lines) + 1 - count;
  return tail;
}

void CheckProgramEnd(const OpenFile& input, std::uint64_t bytes, long long lines, ProgramFindings& findings,
                     const CancelToken& cancel) {
  GcodeBlock block;
  // A last line longer than the window (a setup sheet written into one
  // comment) is read whole: the body pass refused any line longer than
  // LineReader::kMaxLineBytes, so the window never passes that.
  constexpr std::uint64_t kWholeLine = LineReader::kMaxLineBytes + 2;  // its line end, and the byte before it
  for (std::uint64_t window = 64 * 1024;; window = std::min(window * 4, kWholeLine)) {
    cancel.ThrowIfRequested();
    const ProgramTail tail = ReadProgramTail(input, bytes, lines, window);
    if (tail.lastLineOnly && window < kWholeLine) continue;
    std::string_view last;
    std::uint64_t lastNumber = 0;
    std::uint64_t number = tail.firstLine;
    ForEachLineOf(tail.bytes, [&](std::string_view line) {
      if (HoldsBlock(line, block)) {
        last = line;
        lastNumber = number;
      }
      ++number;
    });
    if (lastNumber == 0 && !tail.wholeProgram && window < kProgramEndWindow) continue;
    if (lastNumber != 0 && ProgramEndReading().Ends(last)) return;
    // No block at all, or none in the last megabyte: the finding names the
    // line its search started from (0: the whole program).
    Finding finding = MakeFinding(FindingKind::kCutShort, lastNumber != 0 ? lastNumber : (tail.wholeProgram ? 0 : tail.firstLine), 0, last, {});
    // The file stops in the middle of its last block, before its line end:
    // a write or a copy stopped there.
    const char end = tail.bytes.empty() ? '\n' : tail.bytes.back();
    if (lastNumber == static_cast<std::uint64_t>(lines) && end != '\n' && end != '\r') finding.written = "no line end";
    findings.Add(std::move(finding));
    return;
  }
}

}  // namespace trelvane

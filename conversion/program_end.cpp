#include "conversion/program_end.h"

namespace trelvane {
namespace {

// What a controller passes over between words: blanks, NUL and DEL.
bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\x7f'; }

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

bool ProgramEndWatch::HoldsBlock(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && Skipped(line[i])) ++i;
  if (i == line.size()) return false;
  GcodeBlock block;
  ReadGcodeBlock(line.substr(i), block);
  // A comment line, or a block delete with nothing after it, runs nothing.
  return !(block.Blank() || block.CommentOnly());
}

void ProgramEndWatch::Finish(const LineReader& reader, ProgramFindings& findings) {
  if (lastNumber_ != 0 && reading_.Ends(last_)) return;
  // The last line stopped without its line end, and it is the last block:
  // a write or a copy stopped in the middle of it.
  const bool cutInBlock = lastNumber_ != 0 && lastNumber_ == reader.linesRead() && reader.LastLineUnterminated();
  Finding finding = MakeFinding(FindingKind::kCutShort, lastNumber_, 0, last_, {});
  if (cutInBlock) finding.written = "no line end";
  findings.Add(std::move(finding));
}

}  // namespace trelvane

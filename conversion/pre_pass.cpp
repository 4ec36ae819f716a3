/*
 * Reads a program once to count its lines, take a checksum of its bytes and keep, per condition,
 * the lines holding it, all from the same blocks. ForEachLineHolding replays kept lines from
 * memory. A condition whose lines overflowed the budget is read again, and that second read must
 * match the first read's size and checksum.
 */
#include "conversion/pre_pass.h"

#include <stdexcept>

#include "conversion/content_checksum.h"
#include "shop/text_ops.h"
#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2
#include "files/file_error.h"
#include "files/lines_holding.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

// Keeps, per condition, the lines holding it, until they no longer fit the
// budget; that condition is then read again when its lines are asked for.
void Offer(PrePassKept& kept, std::string_view line, std::size_t budget, bool& overflowed) {
  // The cost counts the bytes kept, this line, and four bytes per end offset including the new
  // one. For example, 1000 kept bytes, 10 ends and a 50-byte line cost 1094.
  const std::size_t cost = kept.bytes.size() + line.size() + sizeof(std::uint32_t) * (kept.ends.size() + 1);
  if (cost > budget) {
    kept.overflowed = overflowed = true;
    // Swapping with empty containers gives their memory back, where clear would keep the capacity.
    std::string().swap(kept.bytes);
    std::vector<std::uint32_t>().swap(kept.ends);
    return;
  }
  kept.bytes.append(line);
  kept.ends.push_back(static_cast<std::uint32_t>(kept.bytes.size()));
}

}  // namespace

PrePass::PrePass(const OpenFile& input, const std::vector<std::string_view>& conditions, const CancelToken& cancel,
                 std::size_t budget)
    : input_(input) {
  for (std::string_view text : conditions) {
    if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
      throw std::invalid_argument("PrePass: a condition is at least one byte and holds no CR or LF");
    }
    // A repeated condition is kept once, so the indices of kept_ match the texts handed to
    // LinesHolding.
    if (Find(text) == nullptr) kept_.push_back({text, {}, {}, false});
  }
  ContentChecksum sum;
  std::vector<std::string_view> texts;
  for (const PrePassKept& kept : kept_) texts.push_back(kept.text);
  LinesHolding holding(std::move(texts));
  const auto keep = [&](std::size_t i, std::string_view line) {
    bool overflowed = false;
    Offer(kept_[i], line, budget, overflowed);
    // Once a condition's lines are let go, the holding is told to stop looking for that condition.
    if (overflowed) holding.StopLooking(i);
  };
  lines_ = CountFileLines(input, [&](std::string_view block) {
    cancel.ThrowIfRequested();
    sum.Add(block);
    holding.Block(block, keep);
  });
  holding.Finish(keep);
  checksum_ = sum.Value();
  bytes_ = sum.size();
}

const PrePassKept* PrePass::Find(std::string_view condition) const {
  for (const PrePassKept& kept : kept_) {
    if (kept.text == condition) return &kept;
  }
  return nullptr;
}

bool PrePass::Kept(std::string_view condition) const {
  const PrePassKept* kept = Find(condition);
  return kept != nullptr && !kept->overflowed;
}

void PrePass::ForEachLineHolding(std::string_view condition, const std::function<void(std::string_view)>& each,
                                 const CancelToken& cancel) const {
  const PrePassKept* kept = Find(condition);
  if (kept == nullptr) throw std::invalid_argument("PrePass: the lines of a condition not given were asked for");
  if (!kept->overflowed) {
    // Line k runs from ends[k-1] (0 for the first line) to ends[k]: ends {5, 12} give bytes [0, 5)
    // and [5, 12).
    std::uint32_t start = 0;
    for (std::uint32_t end : kept->ends) {
      cancel.ThrowIfRequested();
      each(std::string_view(kept->bytes).substr(start, end - start));
      start = end;
    }
    return;
  }
  // Too many lines to keep: a pass of their own, which must read what the
  // first read did.
  LineReader reader(input_);
  ContentChecksum sum;
  reader.SeeBytesRead([&sum](std::string_view bytes) { sum.Add(bytes); });
  std::string_view line;
  cancel.ThrowIfRequested();
  while (reader.NextContaining(condition, line)) {
    cancel.ThrowIfRequested();
    each(line);
  }
  // This is checked only after every line was handed to each, so a caller must drop what it built
  // when this throws. The sum covers all bytes the reader took.
  if (sum.size() != bytes_ || sum.Value() != checksum_) {
    throw FileError(input_.path(), "use", "it changed while being converted; nothing made from it was kept");
  }
}

}  // namespace trelvane

#include "conversion/pre_pass.h"

#include <cstring>
#include <stdexcept>

#include "conversion/content_checksum.h"
#include "shop/text_ops.h"
#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2
#include "files/file_error.h"
#include "files/find_text.h"
#include "files/line_reader.h"

namespace trelvane {
namespace {

inline bool IsTerminator(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Takes the blocks of the one read in order. A line lies wholly in one block
// or runs on from the block before; only the last line of each block can do
// so, and only that one is ever copied (a line the header needs is copied
// once more, into its list). Within a block, the lines holding a text are
// found by searching the block for the text, so the lines between are never
// split out: for a program of the workshop's shape the search is about all
// the work there is, beside the count and the checksum.
class Collector {
 public:
  Collector(std::vector<PrePassKept>& kept, std::size_t budget) : kept_(kept), budget_(budget) {}

  void Block(std::string_view block) {
    if (!Collecting()) return;
    const char* data = block.data();
    const std::size_t n = block.size();
    if (n == 0) return;
    std::size_t from = 0;
    if (crBefore_ && data[0] == '\n') from = 1;  // the LF of a CR LF cut between two reads
    crBefore_ = data[n - 1] == '\r';
    std::size_t first = from;
    while (first < n && !IsTerminator(data[first])) ++first;
    if (first == n) {
      pending_.append(data + from, n - from);
      return;
    }
    // The line that began in an earlier block ends here.
    if (pending_.empty()) {
      OfferToAll(std::string_view(data + from, first - from));
    } else {
      pending_.append(data + from, first - from);
      OfferToAll(pending_);
      pending_.clear();
    }
    std::size_t last = n - 1;
    while (!IsTerminator(data[last])) --last;
    // The lines after the first that end in this block: each starts after a
    // terminator at or behind `first`, and ends at one no later than `last`.
    for (PrePassKept& kept : kept_) {
      const char* p = data + first + 1;
      const char* end = data + last;
      while (!kept.overflowed && p < end) {
        const char* hit = line_scan::FindText(p, end, kept.text);
        if (hit == end) break;
        const char* start = hit;
        while (!IsTerminator(start[-1])) --start;
        const char* stop = hit + kept.text.size();
        while (!IsTerminator(*stop)) ++stop;
        Offer(kept, std::string_view(start, static_cast<std::size_t>(stop - start)));
        p = stop + 1;
      }
    }
    pending_.assign(data + last + 1, n - last - 1);
  }

  // After the last block: a last line without a terminator is a line.
  void Finish() {
    if (Collecting() && !pending_.empty()) OfferToAll(pending_);
  }

 private:
  bool Collecting() const {
    for (const PrePassKept& kept : kept_) {
      if (!kept.overflowed) return true;
    }
    return false;
  }

  void OfferToAll(std::string_view line) {
    for (PrePassKept& kept : kept_) {
      if (!kept.overflowed && Contains(line, kept.text)) Offer(kept, line);
    }
  }

  void Offer(PrePassKept& kept, std::string_view line) {
    const std::size_t cost = kept.bytes.size() + line.size() + sizeof(std::uint32_t) * (kept.ends.size() + 1);
    if (cost > budget_) {
      kept.overflowed = true;
      std::string().swap(kept.bytes);
      std::vector<std::uint32_t>().swap(kept.ends);
      return;
    }
    kept.bytes.append(line);
    kept.ends.push_back(static_cast<std::uint32_t>(kept.bytes.size()));
  }

  std::vector<PrePassKept>& kept_;
  std::size_t budget_;
  // The start of a line not yet ended: bounded by the longest line a
  // program may have, which the count refuses beyond.
  std::string pending_;
  bool crBefore_ = false;
};

PrePass::PrePass(const OpenFile& input, const std::vector<std::string_view>& conditions, const CancelToken& cancel,
                 std::size_t budget)
    : input_(input) {
  for (std::string_view text : conditions) {
    if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
      throw std::invalid_argument("PrePass: a condition is at least one byte and holds no CR or LF");
    }
    if (Find(text) == nullptr) kept_.push_back({text, {}, {}, false});
  }
  ContentChecksum sum;
  Collector collector(kept_, budget);
  lines_ = CountFileLines(input, [&](std::string_view block) {
    cancel.ThrowIfRequested();
    sum.Add(block);
    collector.Block(block);
  });
  collector.Finish();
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
  if (sum.size() != bytes_ || sum.Value() != checksum_) {
    throw FileError(input_.path(), "use", "it changed while being converted; nothing made from it was kept");
  }
}

}  // namespace trelvane

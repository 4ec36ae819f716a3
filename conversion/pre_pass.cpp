#include "conversion/pre_pass.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "conversion/content_checksum.h"
#include "conversion/text_ops.h"
#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2
#include "files/file_error.h"
#include "files/find_text.h"
#include "files/line_reader.h"
#include "files/line_scan.h"
#include "files/platform.h"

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
  Collector(std::vector<PrePassKept*> kept, std::size_t budget) : kept_(std::move(kept)), budget_(budget) {}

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
    for (PrePassKept* kept : kept_) {
      const char* p = data + first + 1;
      const char* end = data + last;
      while (!kept->overflowed && p < end) {
        const char* hit = line_scan::FindText(p, end, kept->text);
        if (hit == end) break;
        const char* start = hit;
        while (!IsTerminator(start[-1])) --start;
        const char* stop = hit + kept->text.size();
        while (!IsTerminator(*stop)) ++stop;
        Offer(*kept, std::string_view(start, static_cast<std::size_t>(stop - start)));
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
    for (const PrePassKept* kept : kept_) {
      if (!kept->overflowed) return true;
    }
    return false;
  }

  void OfferToAll(std::string_view line) {
    for (PrePassKept* kept : kept_) {
      if (!kept->overflowed && Contains(line, kept->text)) Offer(*kept, line);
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

  std::vector<PrePassKept*> kept_;
  std::size_t budget_;
  // The start of a line not yet ended: bounded by the longest line a
  // program may have, which the count refuses beyond.
  std::string pending_;
  bool crBefore_ = false;
};

// The one read of a large program, shared by two threads. The calling
// thread reads the blocks and works on each as it reads it, while a helper
// works on the same block: every block goes to both, in file order, and a
// buffer is read into again only once the helper is done with it. The
// helper never reads the file, and stops at once when the read ends early.
class SharedRead {
 public:
  SharedRead(const OpenFile& input, std::function<void(std::string_view)> work)
      : input_(input),
        work_(std::move(work)),
        buffers_(kBuffers, std::vector<char>(LineReader::kBlockSize + line_scan::kSlack)),
        thread_([this] { Run(); }) {}
  ~SharedRead() { Stop(); }
  SharedRead(const SharedRead&) = delete;
  SharedRead& operator=(const SharedRead&) = delete;

  // Stops the helper once it is done with the block it is on, if any.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    handed_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // After Stop: throws what the helper threw, if it did.
  void ThrowIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // Reads the next block, hands it to the helper too and returns it; empty
  // at the end of the file. Throws FileError, or what the helper threw.
  std::string_view Next() {
    const std::size_t slot = handedCount_ % kBuffers;
    {
      // The buffer is free once the helper is done with the block it held.
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return failure_ || doneCount_ + kBuffers > handedCount_; });
      if (failure_) std::rethrow_exception(failure_);
    }
    char* buffer = buffers_[slot].data();
    const std::size_t got = platform::ReadAt(input_.native(), buffer, LineReader::kBlockSize, offset_, input_.path());
    if (got == 0) return {};
    offset_ += got;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      sizes_[slot] = got;
      ++handedCount_;
    }
    handed_.notify_one();
    return {buffer, got};
  }

  // Waits until the helper is done with every block; throws what it threw.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return failure_ || doneCount_ == handedCount_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kBuffers = 3;

  void Run() {
    for (std::uint64_t block = 0;; ++block) {
      std::string_view bytes;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        handed_.wait(lock, [&] { return stop_ || handedCount_ > block; });
        if (stop_) return;
        bytes = std::string_view(buffers_[block % kBuffers].data(), sizes_[block % kBuffers]);
      }
      try {
        work_(bytes);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        done_.notify_one();
        return;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        doneCount_ = block + 1;
      }
      done_.notify_one();
    }
  }

  const OpenFile& input_;
  const std::function<void(std::string_view)> work_;
  std::vector<std::vector<char>> buffers_;
  std::uint64_t offset_ = 0;  // where the next read starts; the reading thread's own
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable handed_;  // a block was handed over, or the helper is to stop
  std::condition_variable done_;    // the helper is done with a block, or failed
  std::size_t sizes_[kBuffers] = {};
  std::uint64_t handedCount_ = 0;
  std::uint64_t doneCount_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything above is made
};

PrePass::PrePass(const OpenFile& input, const std::vector<std::string_view>& conditions, const CancelToken& cancel,
                 std::size_t budget, std::uint64_t sharedReadFrom)
    : input_(input) {
  for (std::string_view text : conditions) {
    if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
      throw std::invalid_argument("PrePass: a condition is at least one byte and holds no CR or LF");
    }
    if (Find(text) == nullptr) kept_.push_back({text, {}, {}, false});
  }
  std::vector<PrePassKept*> all;
  for (PrePassKept& kept : kept_) all.push_back(&kept);
  ContentChecksum sum;
  if (input.opened().size < sharedReadFrom) {
    Collector collector(all, budget);
    lines_ = CountFileLines(input, [&](std::string_view block) {
      cancel.ThrowIfRequested();
      sum.Add(block);
      collector.Block(block);
    });
    collector.Finish();
  } else {
    // The reading thread searches for the first text; the helper takes the
    // checksum, the count and the other texts' lines.
    std::vector<PrePassKept*> first(all.begin(), all.begin() + (all.empty() ? 0 : 1));
    std::vector<PrePassKept*> others(all.begin() + static_cast<std::ptrdiff_t>(first.size()), all.end());
    Collector mine(std::move(first), budget);
    Collector theirs(std::move(others), budget);
    LineCounter counter(input.path());
    SharedRead read(input, [&](std::string_view block) {
      sum.Add(block);
      counter.Add(block);
      theirs.Block(block);
    });
    try {
      while (true) {
        cancel.ThrowIfRequested();
        const std::string_view block = read.Next();
        if (block.empty()) break;
        mine.Block(block);
      }
      read.Finish();
    } catch (...) {
      // The helper is never ahead of the reading thread: what it met lies
      // no later in the program, and is what a read alone would have met.
      read.Stop();
      read.ThrowIfFailed();
      throw;
    }
    mine.Finish();
    theirs.Finish();
    lines_ = counter.lines();
  }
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

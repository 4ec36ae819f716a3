#include "files/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <cstring>
#include <stdexcept>

#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2
#include "files/file_error.h"
#include "files/posix_file.h"
#include "conversion/text_ops.h"

// Where the compiler can build for AVX2 too, processors that have it split
// lines 32 bytes at a time; the choice is made once, when the program starts.
#if defined(TRELVANE_SCAN_SSE2) && defined(__GNUC__)
#define TRELVANE_SCAN_AVX2 1
#include <immintrin.h>
#endif

namespace trelvane {
namespace {

constexpr std::size_t kBufferSize = LineReader::kBlockSize;

// Bytes kept readable behind the data so the scans below may load whole
// blocks that run past its end; what they find there is ignored.
constexpr std::size_t kSlack = 64;
static_assert(kSlack >= 64, "a line-end scan reads 64 bytes");

// The longest text FindText searches block-wise; longer ones go the plain way.
constexpr std::size_t kLongestScannedText = kSlack - 16;

#if defined(TRELVANE_SCAN_SSE2)
inline unsigned Bits(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}
#endif

// Bit i is set when p[i], for i from 0 to 63, ends a line: a CR, or an LF
// that does not close a CR LF. `crBefore` tells whether the byte before p is
// a CR. With kWatch, bit i of `watchedBits` is set when p[i] is one of the 8
// bytes of `watched`. Reads exactly 64 bytes.
template <bool kWatch>
inline std::uint64_t ScanChunk(const char* p, bool crBefore, const char (*watched)[16],
                               std::uint64_t& watchedBits) {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t seen = 0;
#if defined(TRELVANE_SCAN_SSE2)
  for (int k = 0; k < 4; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    cr |= static_cast<std::uint64_t>(Bits(block, '\r')) << (16 * k);
    lf |= static_cast<std::uint64_t>(Bits(block, '\n')) << (16 * k);
    if (kWatch) {
      auto is = [&](int i) {
        return _mm_cmpeq_epi8(block, _mm_load_si128(reinterpret_cast<const __m128i*>(watched[i])));
      };
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(0), is(1)), _mm_or_si128(is(2), is(3))),
                                        _mm_or_si128(_mm_or_si128(is(4), is(5)), _mm_or_si128(is(6), is(7))));
      seen |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * k);
    }
  }
#else
  for (int i = 0; i < 64; ++i) {
    cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    if (kWatch) {
      for (int j = 0; j < 8; ++j) seen |= static_cast<std::uint64_t>(p[i] == watched[j][0]) << i;
    }
  }
#endif
  watchedBits = seen;
  const std::uint64_t afterCr = (cr << 1) | (crBefore ? 1u : 0u);
  return cr | (lf & ~afterCr);
}

#if defined(TRELVANE_SCAN_AVX2)
__attribute__((target("avx2"))) inline std::uint64_t Mask32(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// ScanChunk for AVX2 processors. A byte is watched when its low nibble's
// entry in `lowNibbles` and its high nibble's entry in `highNibbles` share a
// bit: each watched byte has a bit of its own in both tables.
__attribute__((target("avx2"))) std::uint64_t ScanChunkAvx2(const char* p, bool crBefore, bool watch,
                                                             const unsigned char* lowNibbles,
                                                             const unsigned char* highNibbles,
                                                             std::uint64_t& watchedBits) {
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowNibbles)));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highNibbles)));
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t seen = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    cr |= Mask32(_mm256_cmpeq_epi8(block, crs)) << (32 * k);
    lf |= Mask32(_mm256_cmpeq_epi8(block, lfs)) << (32 * k);
    if (watch) {
      const __m256i lows = _mm256_shuffle_epi8(low, _mm256_and_si256(block, nibble));
      const __m256i highs = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lows, highs), _mm256_setzero_si256());
      seen |= (~Mask32(none) & 0xFFFFFFFFu) << (32 * k);
    }
  }
  watchedBits = seen;
  const std::uint64_t afterCr = (cr << 1) | (crBefore ? 1u : 0u);
  return cr | (lf & ~afterCr);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool useAvx2 = HasAvx2();
#endif

// The first place in [p, end) where `text` (at least one byte) stands whole,
// or end. Reads up to text.size() + 14 bytes past `end`.
const char* FindText(const char* p, const char* end, std::string_view text) {
  const std::size_t n = text.size();
  if (static_cast<std::size_t>(end - p) < n) return end;
  if (n == 1) {
    const void* hit = std::memchr(p, text[0], static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
  }
#if defined(TRELVANE_SCAN_SSE2)
  if (n <= kLongestScannedText) {
    // Candidates are places where the first and the last byte of `text` both
    // fit; only those are compared in full.
    const char* last = end - n;  // the last place a whole `text` can start
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i final = _mm_set1_epi8(text[n - 1]);
    for (const char* s = p; s <= last; s += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 1));
      auto candidates = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
      while (candidates != 0) {
        const char* at = s + __builtin_ctz(candidates);
        if (at > last) return end;
        if (std::memcmp(at + 1, text.data() + 1, n - 2) == 0) return at;
        candidates &= candidates - 1;
      }
    }
    return end;
  }
#endif
  const std::size_t at = std::string_view(p, static_cast<std::size_t>(end - p)).find(text);
  return at == std::string_view::npos ? end : p + at;
}

inline bool IsTerminator(char c) { return c == '\r' || c == '\n'; }

// `number` is 0 when the reader skipped lines without counting them.
FileError LineTooLong(const std::filesystem::path& path, std::uint64_t number) {
  return FileError(path, "read",
                   (number == 0 ? std::string("a line") : "line " + std::to_string(number)) + " is longer than " +
                       std::to_string(LineReader::kMaxLineBytes / (1024 * 1024)) +
                       " MiB; a program's blocks are never that long");
}

// Adds to `count` the line ends in [p, end): every CR, and every LF that does
// not close a CR LF. `previous` is the byte before p (anything but a CR at the
// file's start) and becomes the last byte of the range.
void CountLineEnds(const char* p, const char* end, char& previous, long long& count) {
  if (p == end) return;
  count += *p == '\r' || (*p == '\n' && previous != '\r');
  const char* q = p + 1;
#if defined(TRELVANE_SCAN_SSE2)
  // Byte-wise counters: each compare adds 0 or 1 (as -1 subtracted) per byte,
  // folded into 64-bit sums before any byte can overflow.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - q >= 16) {
    __m128i counters = _mm_setzero_si128();
    for (int round = 0; round < 127 && end - q >= 16; ++round, q += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
      const __m128i crHere = _mm_cmpeq_epi8(here, cr);
      const __m128i loneLf = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf));
      counters = _mm_sub_epi8(counters, _mm_or_si128(crHere, loneLf));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; q < end; ++q) count += *q == '\r' || (*q == '\n' && q[-1] != '\r');
  previous = end[-1];
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path)
    : owned_(std::make_unique<OpenFile>(path)), file_(owned_.get()), buffer_(kBufferSize + kSlack) {}

LineReader::LineReader(const OpenFile& file) : file_(&file), buffer_(kBufferSize + kSlack) {}

LineReader::~LineReader() = default;

void LimitLineScansToSse2(bool limit) {
#if defined(TRELVANE_SCAN_AVX2)
  useAvx2 = !limit && HasAvx2();
#else
  (void)limit;
#endif
}

std::size_t LineReader::capacity() const { return buffer_.size() - kSlack; }

bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  ForgetLineEnds();
  if (end_ == capacity()) {
    // A line longer than the buffer: it grows, up to the longest line allowed.
    if (capacity() > kMaxLineBytes) throw LineTooLong(file_->path(), linesCounted_ ? linesRead_ + 1 : 0);
    buffer_.resize(2 * capacity() + kSlack);
  }
  for (;;) {
    ssize_t got = ::pread(file_->fd(), buffer_.data() + end_, capacity() - end_, offset_);
    if (got > 0) {
      if (seen_) seen_(std::string_view(buffer_.data() + end_, static_cast<std::size_t>(got)));
      end_ += static_cast<std::size_t>(got);
      offset_ += got;
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) throw FileError::FromErrno(file_->path(), "read", errno);
  }
}

bool LineReader::SkipPendingLf() {
  skipLf_ = false;
  if (begin_ == end_ && !Fill()) return false;
  if (buffer_[begin_] == '\n') ++begin_;
  ForgetLineEnds();
  return true;
}

void LineReader::WatchBytes(std::string_view bytes) {
  if (bytes.size() > 8 || bytes.find_first_of("\r\n") != std::string_view::npos) {
    throw std::invalid_argument("LineReader::WatchBytes: at most 8 bytes, neither CR nor LF");
  }
  // Unused places repeat the first byte, so the scan always compares eight.
  for (std::size_t i = 0; i < 8; ++i) {
    std::memset(watched_[i], bytes.empty() ? 0 : bytes[i < bytes.size() ? i : 0], sizeof watched_[i]);
  }
  std::memset(lowNibbles_, 0, sizeof lowNibbles_);
  std::memset(highNibbles_, 0, sizeof highNibbles_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    lowNibbles_[byte & 15] = static_cast<unsigned char>(lowNibbles_[byte & 15] | (1u << i));
    highNibbles_[byte >> 4] = static_cast<unsigned char>(highNibbles_[byte >> 4] | (1u << i));
  }
  watchedCount_ = bytes.size();
  lineWatched_ = false;
  ForgetLineEnds();
}

void LineReader::ScanAhead() {
  // Watched bytes left over from the chunk before belong to the line that
  // has not ended yet.
  watchedBefore_ = watchedBefore_ || watchedBits_ != 0;
  const char* data = buffer_.data();
  chunk_ = scanned_;
  std::uint64_t watched = 0;
  const bool crBefore = chunk_ > 0 && data[chunk_ - 1] == '\r';
  std::uint64_t ends;
#if defined(TRELVANE_SCAN_AVX2)
  if (useAvx2) {
    ends = ScanChunkAvx2(data + chunk_, crBefore, watchedCount_ > 0, lowNibbles_, highNibbles_, watched);
  } else
#endif
  {
    ends = watchedCount_ > 0 ? ScanChunk<true>(data + chunk_, crBefore, watched_, watched)
                             : ScanChunk<false>(data + chunk_, crBefore, watched_, watched);
  }
  const std::size_t available = end_ - chunk_;
  if (available < 64) {
    // What lies behind the data is neither a line end nor a watched byte.
    const std::uint64_t inData = (std::uint64_t{1} << available) - 1;
    ends &= inData;
    watched &= inData;
    scanned_ = end_;
  } else {
    scanned_ = chunk_ + 64;
  }
  ends_ = ends;
  watchedBits_ = watched;
}

bool LineReader::Next(std::string_view& line) {
  if (skipLf_ && !SkipPendingLf()) return false;
  for (;;) {
    while (ends_ == 0 && scanned_ < end_) ScanAhead();
    if (ends_ != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(ends_));
      const std::size_t stop = chunk_ + bit;
      ends_ &= ends_ - 1;
      // The watched bytes up to the line end are this line's (unsigned
      // arithmetic: for bit 63 the mask is all ones).
      const std::uint64_t upToEnd = (std::uint64_t{2} << bit) - 1;
      lineWatched_ = watchedBefore_ || (watchedBits_ & upToEnd) != 0;
      watchedBits_ &= ~upToEnd;
      watchedBefore_ = false;
      const char* data = buffer_.data();
      line = std::string_view(data + begin_, stop - begin_);
      ++linesRead_;
      begin_ = stop + 1;
      if (data[stop] == '\r') {
        if (begin_ < end_) {
          if (data[begin_] == '\n') ++begin_;  // never a line end of its own: ScanChunk left it out
        } else {
          skipLf_ = true;  // the LF of this CR LF may come with the next read
        }
      }
      return true;
    }
    // No line end in what is buffered: read more, or hand out the last line.
    const std::size_t pending = end_ - begin_;
    const bool watchedSoFar = watchedBefore_ || watchedBits_ != 0;
    if (!Fill()) {
      if (pending == 0) return false;
      line = std::string_view(buffer_.data() + begin_, pending);
      ++linesRead_;
      lineWatched_ = watchedSoFar;
      begin_ = end_;
      ForgetLineEnds();
      return true;
    }
    // Fill moved the unread bytes to the front; they hold no line end and
    // are not scanned again.
    scanned_ = pending;
    watchedBefore_ = watchedSoFar;
  }
}

bool LineReader::NextContaining(std::string_view text, std::string_view& line) {
  linesCounted_ = false;  // the lines passed over are never counted
  if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
    // Texts a buffer search cannot stand for (no line holds a terminator).
    while (Next(line)) {
      if (Contains(line, text)) return true;
    }
    return false;
  }
  // The LF of a CR LF split across two reads goes first: when nothing else
  // is buffered, skipping it reads the next block to the buffer's front,
  // where the scan must then start.
  if (skipLf_ && !SkipPendingLf()) return false;
  std::size_t scanFrom = begin_;
  for (;;) {
    if (skipLf_ && !SkipPendingLf()) return false;
    if (scanFrom < begin_) scanFrom = begin_;
    const char* data = buffer_.data();
    const char* hit = FindText(data + scanFrom, data + end_, text);
    if (hit != data + end_) {
      // `text` holds no terminator, so the line holding it starts after the
      // last terminator before it and Next hands it out whole.
      std::size_t start = static_cast<std::size_t>(hit - data);
      while (start > begin_ && !IsTerminator(data[start - 1])) --start;
      begin_ = start;
      ForgetLineEnds();
      return Next(line);
    }
    // Pass over the finished lines; keep the unfinished last one, which may
    // hold the start of `text`.
    std::size_t keep = end_;
    while (keep > begin_ && !IsTerminator(data[keep - 1])) --keep;
    if (keep > begin_) {
      skipLf_ = keep == end_ && data[keep - 1] == '\r';
      begin_ = keep;
    }
    const std::size_t carried = end_ - begin_;
    if (!Fill()) {
      begin_ = end_;
      skipLf_ = false;
      ForgetLineEnds();
      return false;
    }
    scanFrom = carried >= text.size() ? carried - (text.size() - 1) : 0;
  }
}

long long CountFileLines(const std::filesystem::path& path) { return CountFileLines(OpenFile(path)); }

long long CountFileLines(const OpenFile& file) { return CountFileLines(file, BytesRead()); }

long long CountFileLines(const OpenFile& file, const BytesRead& seen) {
  std::vector<char> buffer(kBufferSize);
  long long count = 0;
  char previous = 0;
  bool empty = true;
  off_t offset = 0;
  // Bytes since the last line end: a line longer than the limit is found here,
  // before any reader has to hold it.
  std::size_t open = 0;
  for (;;) {
    const ssize_t got = ::pread(file.fd(), buffer.data(), buffer.size(), offset);
    if (got > 0) {
      if (seen) seen(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      const char* p = buffer.data();
      const char* end = p + got;
      const char* first = std::find_if(p, end, IsTerminator);
      if (first == end) {
        open += static_cast<std::size_t>(got);
      } else {
        open += static_cast<std::size_t>(first - p);
        const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), IsTerminator);
        const std::size_t afterLast = static_cast<std::size_t>(last - std::make_reverse_iterator(end));
        if (open <= LineReader::kMaxLineBytes) open = afterLast;
      }
      if (open > LineReader::kMaxLineBytes) throw LineTooLong(file.path(), static_cast<std::uint64_t>(count) + 1);
      CountLineEnds(p, end, previous, count);
      offset += got;
      empty = false;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError::FromErrno(file.path(), "read", errno);
    break;
  }
  // A last line without a terminator is a line all the same.
  if (!empty && !IsTerminator(previous)) ++count;
  return count;
}

}  // namespace trelvane

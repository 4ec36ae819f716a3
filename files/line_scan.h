#pragma once

// The one place that finds where lines end. A CR, an LF and a CR LF each end
// a line (the LF of a CR LF is not a line end of its own); everything else is
// a byte of the line. The line reader, the line count and the viewers' line
// index all see a file's lines through these scans, so they always agree.
//
// The scans work 64 bytes at a time and give a bit mask: bit i stands for
// the byte p[i]. They use the widest vector unit the processor has (AVX2
// where it is there, SSE2 on every x86-64), with a plain byte loop as the
// reference they are tested against and the fallback elsewhere.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvane::line_scan {

// Bytes a scan may read past the data it is given: callers keep this many
// readable bytes behind their buffers. What lies there is ignored.
inline constexpr std::size_t kSlack = 64;

// Up to eight byte values (no CR, no LF) whose places a scan reports beside
// the line ends, kept in the forms the vector scans compare them in.
class WatchedBytes {
 public:
  static constexpr std::size_t kMost = 8;

  WatchedBytes() = default;
  // Throws std::invalid_argument for more than kMost bytes or a CR or LF.
  explicit WatchedBytes(std::string_view bytes);

  bool empty() const { return count_ == 0; }

 private:
  friend struct Access;
  // Each byte sixteen times, as SSE2 compares it; unused places repeat the first.
  alignas(16) char repeated_[kMost][16] = {};
  // The same bytes as two nibble tables: bit i of low_[b & 15] and of
  // high_[b >> 4] is set for the i-th watched byte b.
  alignas(16) unsigned char low_[16] = {};
  alignas(16) unsigned char high_[16] = {};
  char plain_[kMost] = {};
  std::size_t count_ = 0;
};

// Bit i is set when p[i], for i from 0 to 63, ends a line: a CR, or an LF
// that does not close a CR LF. `crBefore` tells whether the byte before p is
// a CR. Reads exactly 64 bytes. With `watch`, bit i of `watchedBits` is set
// when p[i] is one of the watched bytes (otherwise it is set to 0).
std::uint64_t LineEnds(const char* p, bool crBefore, const WatchedBytes* watch, std::uint64_t& watchedBits);
inline std::uint64_t LineEnds(const char* p, bool crBefore) {
  std::uint64_t unused;
  return LineEnds(p, crBefore, nullptr, unused);
}

// The number of line ends in [p, end). `previous` is the byte before p
// (anything but a CR at a file's start) and becomes the last byte of the
// range, so a file can be counted read by read. Reads up to kSlack bytes
// past `end`.
std::uint64_t CountLineEnds(const char* p, const char* end, char& previous);

// The byte-by-byte versions of the two scans above, which the vector ones
// must always equal; for tests and fuzzing.
std::uint64_t LineEndsPlain(const char* p, bool crBefore, const WatchedBytes* watch, std::uint64_t& watchedBits);
std::uint64_t CountLineEndsPlain(const char* p, const char* end, char& previous);

// The vector unit the scans use: the widest the processor has, unless a
// test limits it to SSE2 (to check that both give the same answers) or to
// the plain loop. Not for use while another thread is scanning.
enum class Unit { kWidest, kSse2, kPlain };
void UseUnit(Unit unit);

}  // namespace trelvane::line_scan

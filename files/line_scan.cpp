/*
 * Finds the line ends in a buffer, counts them and searches it for a text, using the widest unit
 * the processor offers: byte by byte, SSE2 at 16 bytes a step or AVX2 at 32. A unit is a Scanner
 * of three function pointers held in gUnit. WidestUnit picks it when the program starts and
 * UseUnit may replace it; LineEnds, CountLineEnds and FindText only forward to it. A line scan
 * covers 64 bytes and returns one bit per byte. Whether the byte before the chunk was a CR comes
 * in as crBefore, so a CR LF split across chunks or reads ends only one line. Line scans and
 * counts load whole 64-byte chunks even past the data's end, so callers keep slack behind the data
 * and mask off the extra bits.
 */
#include "files/line_scan.h"

#include "files/find_text.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "files/byte_scan.h"  // TRELVANE_SCAN_SSE2

// Where the compiler can build for AVX2 too, processors that have it scan 32
// bytes at a time; the choice is made once, when the program starts.
#if defined(TRELVANE_SCAN_SSE2) && defined(__GNUC__)
#define TRELVANE_SCAN_AVX2 1
#include <immintrin.h>
#endif

namespace trelvane::line_scan {

// Hands the scans below the private tables of a WatchedBytes.
struct Access {
  static const char (*Repeated(const WatchedBytes& w))[16] { return w.repeated_; }
  static const unsigned char* Low(const WatchedBytes& w) { return w.low_; }
  static const unsigned char* High(const WatchedBytes& w) { return w.high_; }
  static const char* Plain(const WatchedBytes& w) { return w.plain_; }
  static std::size_t Count(const WatchedBytes& w) { return w.count_; }
};

namespace {

// A CR, and an LF that does not close a CR LF, end a line.
inline std::uint64_t Ends(std::uint64_t cr, std::uint64_t lf, bool crBefore) {
  // Bit 0 of afterCr stands for the byte before p. A CR in bit 63 is shifted out here and reaches
  // the next chunk as crBefore. Example: "\r\n" in bits 0 and 1 gives cr 0b01, lf 0b10 and afterCr
  // 0b10, so only bit 0 ends a line.
  const std::uint64_t afterCr = (cr << 1) | (crBefore ? 1u : 0u);
  return cr | (lf & ~afterCr);
}

#if defined(TRELVANE_SCAN_SSE2)
inline std::uint64_t Mask16(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

inline std::uint64_t LineEndsSse2(const char* p, bool crBefore, const WatchedBytes* watch, std::uint64_t& watchedBits) {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t seen = 0;
  const char(*repeated)[16] = watch != nullptr ? Access::Repeated(*watch) : nullptr;
  // Four unaligned 16-byte loads cover the 64 bytes. Each 16-bit mask is widened to 64 bits before
  // its shift of up to 48.
  for (int k = 0; k < 4; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    cr |= Mask16(block, '\r') << (16 * k);
    lf |= Mask16(block, '\n') << (16 * k);
    if (repeated != nullptr) {
      auto is = [&](int i) {
        return _mm_cmpeq_epi8(block, _mm_load_si128(reinterpret_cast<const __m128i*>(repeated[i])));
      };
      // Each row of repeated holds one watched byte in all 16 places, so eight compares OR-ed
      // together find any of them. Rows past the watched count repeat the first byte and add no
      // new hits.
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(0), is(1)), _mm_or_si128(is(2), is(3))),
                                        _mm_or_si128(_mm_or_si128(is(4), is(5)), _mm_or_si128(is(6), is(7))));
      seen |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * k);
    }
  }
  watchedBits = seen;
  return Ends(cr, lf, crBefore);
}
#endif

#if defined(TRELVANE_SCAN_AVX2)
__attribute__((target("avx2"))) inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline std::uint64_t Mask32(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// A byte is watched when its low nibble's entry and its high nibble's entry
// in the tables share a bit: each watched byte has a bit of its own in both.
__attribute__((target("avx2"))) inline std::uint64_t LineEndsAvx2(const char* p, bool crBefore,
                                                            const WatchedBytes* watch,
                                                            std::uint64_t& watchedBits) {
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t seen = 0;
  if (watch == nullptr) {
    for (int k = 0; k < 2; ++k) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      cr |= Mask32(_mm256_cmpeq_epi8(block, crs)) << (32 * k);
      lf |= Mask32(_mm256_cmpeq_epi8(block, lfs)) << (32 * k);
    }
  } else {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The 16-byte nibble tables are copied into both lanes because _mm256_shuffle_epi8 looks up
    // only within each 128-bit lane.
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Access::Low(*watch))));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Access::High(*watch))));
    for (int k = 0; k < 2; ++k) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      cr |= Mask32(_mm256_cmpeq_epi8(block, crs)) << (32 * k);
      lf |= Mask32(_mm256_cmpeq_epi8(block, lfs)) << (32 * k);
      const __m256i lows = _mm256_shuffle_epi8(low, _mm256_and_si256(block, nibble));
      // The 16-bit shift pulls the next byte's bits into the top nibble, and masking with 0x0F
      // leaves each byte's high nibble as its index. Example with "GX" watched: 'H' (0x48) gets
      // low_[8], X's bit, and high_[4], G's bit; their AND is 0, so 'H' is not watched.
      const __m256i highs = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lows, highs), _mm256_setzero_si256());
      // Mask32 yields 32 bits in a 64-bit value, so the complement is cut back to 32 bits before
      // it is shifted.
      seen |= (~Mask32(none) & 0xFFFFFFFFu) << (32 * k);
    }
  }
  watchedBits = seen;
  return Ends(cr, lf, crBefore);
}

bool HasAvx2() {
  // The init call comes first because gUnit is set during static initialization, before the
  // CPU-detection data is otherwise guaranteed to be set up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// Counting: the line ends of every 64 bytes, added up. The counter is built
// once per scan, so the scan is inlined into it and the bits are counted
// with the processor's own instruction where it has one (every AVX2
// processor does; nearly every other x86-64 too), not a library call.
template <std::uint64_t (*kScan)(const char*, bool, const WatchedBytes*, std::uint64_t&)>
__attribute__((always_inline)) inline std::uint64_t CountEnds(const char* p, const char* end, bool crBefore) {
  std::uint64_t count = 0;
  std::uint64_t unused;
  for (; p < end; p += 64) {
    std::uint64_t bits = kScan(p, crBefore, nullptr, unused);
    const std::ptrdiff_t left = end - p;
    // The last chunk is loaded whole and its bits past end are cleared. Example: 100 bytes give
    // one full chunk, then left is 36, which keeps bits 0 to 35.
    if (left < 64) bits &= (std::uint64_t{1} << left) - 1;
    count += static_cast<std::uint64_t>(__builtin_popcountll(bits));
    // The next chunk's crBefore comes from the last real byte of this one.
    crBefore = p[left < 64 ? left - 1 : 63] == '\r';
  }
  return count;
}

std::uint64_t CountEndsPlain(const char* p, const char* end, bool crBefore) {
  return CountEnds<LineEndsPlain>(p, end, crBefore);
}

#if defined(TRELVANE_SCAN_SSE2)
// For an x86-64 processor without the POPCNT instruction.
std::uint64_t CountEndsSse2(const char* p, const char* end, bool crBefore) {
  return CountEnds<LineEndsSse2>(p, end, crBefore);
}

// The target attribute lets __builtin_popcountll become the POPCNT instruction in this copy;
// Sse2Unit picks it only when HasPopcnt finds the instruction.
__attribute__((target("popcnt"))) std::uint64_t CountEndsSse2Popcnt(const char* p, const char* end,
                                                                    bool crBefore) {
  return CountEnds<LineEndsSse2>(p, end, crBefore);
}

bool HasPopcnt() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
#endif

#if defined(TRELVANE_SCAN_AVX2)
__attribute__((target("avx2,popcnt"))) std::uint64_t CountEndsAvx2(const char* p, const char* end,
                                                                   bool crBefore) {
  return CountEnds<LineEndsAvx2>(p, end, crBefore);
}
#endif

// Finding a text: the place of its first byte, or end. What is left after
// the vector loops, and everything on a processor without them, goes to the
// library's search.
const char* FindTextPlain(const char* p, const char* end, std::string_view text) {
  const std::size_t n = text.size();
  // A text longer than the range cannot stand in it.
  if (static_cast<std::size_t>(end - p) < n) return end;
  if (n == 1) {
    const void* hit = std::memchr(p, text[0], static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
  }
  const std::size_t at = std::string_view(p, static_cast<std::size_t>(end - p)).find(text);
  return at == std::string_view::npos ? end : p + at;
}

// The vector loops take candidates that hold the text's first two bytes and
// its last one in place (a motion block such as "G1 X12.5 Y3." rarely passes
// all three) and compare only those; `candidates` has bit i for s + i.
inline const char* FirstWhole(const char* s, unsigned candidates, std::string_view text) {
  // Candidates are tried from the lowest bit, so the first whole match in the block is the one
  // returned.
  for (; candidates != 0; candidates &= candidates - 1) {
    const char* at = s + __builtin_ctz(candidates);
    if (std::memcmp(at, text.data(), text.size()) == 0) return at;
  }
  return nullptr;
}

#if defined(TRELVANE_SCAN_SSE2)
const char* FindTextSse2(const char* p, const char* end, std::string_view text) {
  const std::size_t n = text.size();
  // The candidate test needs two leading bytes, so a one-byte text goes to memchr.
  if (n < 2 || static_cast<std::size_t>(end - p) < n) return FindTextPlain(p, end, text);
  const __m128i first = _mm_set1_epi8(text[0]);
  const __m128i second = _mm_set1_epi8(text[1]);
  const __m128i final = _mm_set1_epi8(text[n - 1]);
  const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const char* s = p;
  // The loop runs only while the load at s + n - 1 and a compare from s + 15 both end inside the
  // range; with n = 6 a block needs 21 bytes. The positions from s on go to FindTextPlain.
  for (; end - s >= static_cast<std::ptrdiff_t>(16 + n - 1); s += 16) {
    const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(s), first), _mm_cmpeq_epi8(load(s + 1), second)),
                      _mm_cmpeq_epi8(load(s + n - 1), final))));
    if (const char* at = FirstWhole(s, candidates, text)) return at;
  }
  return FindTextPlain(s, end, text);
}
#endif

#if defined(TRELVANE_SCAN_AVX2)
__attribute__((target("avx2"))) const char* FindTextAvx2(const char* p, const char* end, std::string_view text) {
  const std::size_t n = text.size();
  if (n < 2 || static_cast<std::size_t>(end - p) < n) return FindTextPlain(p, end, text);
  const __m256i first = _mm256_set1_epi8(text[0]);
  const __m256i second = _mm256_set1_epi8(text[1]);
  const __m256i final = _mm256_set1_epi8(text[n - 1]);
  const char* s = p;
  for (; end - s >= static_cast<std::ptrdiff_t>(32 + n - 1); s += 32) {
    const auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(Load32(s), first), _mm256_cmpeq_epi8(Load32(s + 1), second)),
                         _mm256_cmpeq_epi8(Load32(s + n - 1), final))));
    if (const char* at = FirstWhole(s, candidates, text)) return at;
  }
  // A tail too short for a 32-byte block may still fit 16-byte ones.
  return FindTextSse2(s, end, text);
}
#endif

using Scan = std::uint64_t (*)(const char*, bool, const WatchedBytes*, std::uint64_t&);
using Count = std::uint64_t (*)(const char*, const char*, bool);
using Find = const char* (*)(const char*, const char*, std::string_view);

struct Scanner {
  Scan scan;
  Count count;
  Find find;
};

constexpr Scanner kPlainUnit = {LineEndsPlain, CountEndsPlain, FindTextPlain};

#if defined(TRELVANE_SCAN_SSE2)
Scanner Sse2Unit() { return {LineEndsSse2, HasPopcnt() ? CountEndsSse2Popcnt : CountEndsSse2, FindTextSse2}; }
#endif

Scanner WidestUnit() {
#if defined(TRELVANE_SCAN_AVX2)
  if (HasAvx2()) return {LineEndsAvx2, CountEndsAvx2, FindTextAvx2};
#endif
#if defined(TRELVANE_SCAN_SSE2)
  return Sse2Unit();
#else
  return kPlainUnit;
#endif
}

// Set during static initialization; after UseUnit replaces it, every later call uses the new unit.
Scanner gUnit = WidestUnit();

}  // namespace

WatchedBytes::WatchedBytes(std::string_view bytes) {
  if (bytes.size() > kMost || bytes.find_first_of("\r\n") != std::string_view::npos) {
    throw std::invalid_argument("WatchedBytes: at most 8 bytes, neither CR nor LF");
  }
  for (std::size_t i = 0; i < kMost; ++i) {
    // Row i holds byte i in all 16 places. Rows past the count repeat the first byte, so the SSE2
    // scan may compare all eight rows.
    std::memset(repeated_[i], bytes.empty() ? 0 : bytes[i < bytes.size() ? i : 0], sizeof repeated_[i]);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Byte i sets bit i in the entry for its low nibble and in the entry for its high nibble. A
    // byte that shares its low nibble with one watched byte and its high nibble with another meets
    // two different bits, and the AVX2 AND stays 0.
    low_[byte & 15] = static_cast<unsigned char>(low_[byte & 15] | (1u << i));
    high_[byte >> 4] = static_cast<unsigned char>(high_[byte >> 4] | (1u << i));
    plain_[i] = bytes[i];
  }
  count_ = bytes.size();
}

std::uint64_t LineEnds(const char* p, bool crBefore, const WatchedBytes* watch, std::uint64_t& watchedBits) {
  // A set that is empty() is passed on as none, so the scans skip the watch and watchedBits comes
  // back 0.
  if (watch != nullptr && watch->empty()) watch = nullptr;
  // Reads 64 bytes from p whatever the length of the data.
  return gUnit.scan(p, crBefore, watch, watchedBits);
}

std::uint64_t LineEndsPlain(const char* p, bool crBefore, const WatchedBytes* watch, std::uint64_t& watchedBits) {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t seen = 0;
  const std::size_t watched = watch != nullptr ? Access::Count(*watch) : 0;
  for (int i = 0; i < 64; ++i) {
    cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    for (std::size_t j = 0; j < watched; ++j) seen |= static_cast<std::uint64_t>(p[i] == Access::Plain(*watch)[j]) << i;
  }
  watchedBits = seen;
  return Ends(cr, lf, crBefore);
}

std::uint64_t CountLineEnds(const char* p, const char* end, char& previous) {
  // An empty block counts nothing and leaves previous as it was.
  if (p == end) return 0;
  // previous is the last byte of the block before, so a CR LF split between blocks counts once:
  // the block ending in CR counts the CR, and the next block's leading LF is left out.
  const std::uint64_t count = gUnit.count(p, end, previous == '\r');
  previous = end[-1];
  return count;
}

std::uint64_t CountLineEndsPlain(const char* p, const char* end, char& previous) {
  std::uint64_t count = 0;
  for (; p < end; ++p) {
    // Applies the rule of Ends one byte at a time and reads nothing past end.
    count += *p == '\r' || (*p == '\n' && previous != '\r');
    previous = *p;
  }
  return count;
}

const char* FindText(const char* p, const char* end, std::string_view text) {
  return gUnit.find(p, end, text);
}

void UseUnit(line_scan::Unit unit) {
  switch (unit) {
    case line_scan::Unit::kWidest:
      gUnit = WidestUnit();
      break;
    case line_scan::Unit::kSse2:
#if defined(TRELVANE_SCAN_SSE2)
      gUnit = Sse2Unit();
#else
      // Without SSE2 the kSse2 choice falls back to the plain unit.
      gUnit = kPlainUnit;
#endif
      break;
    case line_scan::Unit::kPlain:
      gUnit = kPlainUnit;
      break;
  }
}

}  // namespace trelvane::line_scan

#include "conversion/content_checksum.h"

#include <cstring>

// Where the compiler can build for AVX2, processors that have it take eight
// lanes at a time; the choice is made once, when the program starts.
#if defined(__GNUC__) && defined(__x86_64__)
#define TRELVANE_CHECKSUM_AVX2 1
#include <immintrin.h>
#endif

namespace trelvane {
namespace {

// Odd multipliers with their bits well spread: the golden ratio's and two
// from the usual 64-bit finishing mix; for the lanes, two 32-bit primes.
constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kFold = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kFinish = 0x94D049BB133111EBull;
constexpr std::uint32_t kLaneSpread = 0x85EBCA77u;
constexpr std::uint32_t kLaneFold = 0x9E3779B1u;

inline std::uint64_t RotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

inline std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline std::uint32_t Word32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// One word into one lane. The multiply spreads each bit of the word upwards,
// the rotation brings the high bits down again, so that no bit of the word,
// high or low, can be changed twice in one lane and cancel out. For a given
// lane every word gives another result: a changed word always changes its lane.
inline std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return RotateLeft(lane + word * kSpread, 31) * kFold;
}
inline std::uint32_t Round32(std::uint32_t lane, std::uint32_t word) {
  const std::uint32_t sum = lane + word * kLaneSpread;
  return ((sum << 13) | (sum >> 19)) * kLaneFold;
}

// Every bit of `h` reaches every bit of the result.
inline std::uint64_t Avalanche(std::uint64_t h) {
  h ^= h >> 30;
  h *= kFold;
  h ^= h >> 27;
  h *= kFinish;
  return h ^ (h >> 31);
}

void StripesPlain(std::uint32_t* lanes, const char* p, std::size_t stripes) {
  for (; stripes > 0; --stripes, p += ContentChecksum::kStripe) {
    for (std::size_t i = 0; i < ContentChecksum::kLanes; ++i) lanes[i] = Round32(lanes[i], Word32(p + 4 * i));
  }
}

#if defined(TRELVANE_CHECKSUM_AVX2)
__attribute__((target("avx2"))) inline __m256i Load8(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i Round8(__m256i lanes, __m256i words) {
  const __m256i spread = _mm256_set1_epi32(static_cast<int>(kLaneSpread));
  const __m256i sum = _mm256_add_epi32(lanes, _mm256_mullo_epi32(words, spread));
  const __m256i turned = _mm256_or_si256(_mm256_slli_epi32(sum, 13), _mm256_srli_epi32(sum, 19));
  return _mm256_mullo_epi32(turned, _mm256_set1_epi32(static_cast<int>(kLaneFold)));
}

// Round32 on eight lanes at once: the same sums as StripesPlain.
__attribute__((target("avx2"))) void StripesAvx2(std::uint32_t* lanes, const char* p, std::size_t stripes) {
  static_assert(ContentChecksum::kLanes == 32, "four vectors of eight lanes");
  __m256i a = Load8(lanes);
  __m256i b = Load8(lanes + 8);
  __m256i c = Load8(lanes + 16);
  __m256i d = Load8(lanes + 24);
  for (; stripes > 0; --stripes, p += ContentChecksum::kStripe) {
    a = Round8(a, Load8(p));
    b = Round8(b, Load8(p + 32));
    c = Round8(c, Load8(p + 64));
    d = Round8(d, Load8(p + 96));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 8), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 16), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 24), d);
}
#endif

ContentChecksum::Stripes WidestStripes() {
#if defined(TRELVANE_CHECKSUM_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return StripesAvx2;
#endif
  return StripesPlain;
}

}  // namespace

ContentChecksum::ContentChecksum() : ContentChecksum([] {
  static const Stripes widest = WidestStripes();  // made on first use, whatever the order of start-up
  return widest;
}()) {}

ContentChecksum::ContentChecksum(Stripes stripes) : stripes_(stripes) {
  // Each lane starts apart from the others.
  for (std::size_t i = 0; i < kLanes; ++i) lanes_[i] = static_cast<std::uint32_t>((kSpread * (i + 1)) >> 32);
}

ContentChecksum ContentChecksum::Plain() { return ContentChecksum(StripesPlain); }

void ContentChecksum::Add(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  size_ += n;
  if (pendingSize_ > 0) {
    const std::size_t take = n < kStripe - pendingSize_ ? n : kStripe - pendingSize_;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < kStripe) return;
    stripes_(lanes_, pending_, 1);
    pendingSize_ = 0;
  }
  if (n >= kStripe) stripes_(lanes_, p, n / kStripe);
  const std::size_t rest = n % kStripe;
  if (rest > 0) std::memcpy(pending_, p + (n - rest), rest);
  pendingSize_ = rest;
}

std::uint64_t ContentChecksum::Value() const {
  // The lanes, each with its place (so that swapping two lanes' words
  // changes the sum), each step a one-to-one map of the sum so far, so that
  // a change in one lane always changes the value; then the bytes of the
  // last unfinished stripe, and the length, which tells a stripe padded with
  // zeros from one that held them.
  std::uint64_t h = size_ * kSpread;
  for (std::size_t i = 0; i < kLanes; ++i) {
    h = RotateLeft(h, 27) ^ Round(0, (static_cast<std::uint64_t>(lanes_[i]) << 32) | i);
  }
  std::size_t at = 0;
  for (; at + 8 <= pendingSize_; at += 8) h = Round(h, Word(pending_ + at));
  if (at < pendingSize_) {
    char last[8] = {};
    std::memcpy(last, pending_ + at, pendingSize_ - at);
    h = Round(h, Word(last));
  }
  return Avalanche(h);
}

std::uint64_t ChecksumOf(std::string_view bytes) {
  ContentChecksum sum;
  sum.Add(bytes);
  return sum.Value();
}

}  // namespace trelvane

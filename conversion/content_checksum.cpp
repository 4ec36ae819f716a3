#include "conversion/content_checksum.h"

#include <cstring>

namespace trelvane {
namespace {

// Odd multipliers with their bits well spread: the golden ratio's and two
// from the usual 64-bit finishing mix.
constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kFold = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kFinish = 0x94D049BB133111EBull;

inline std::uint64_t RotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

inline std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// One word into one lane. The multiply spreads each bit of the word upwards,
// the rotation brings the high bits down again, so that no bit of the word,
// high or low, can be changed twice in one lane and cancel out.
inline std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return RotateLeft(lane + word * kSpread, 31) * kFold;
}

// Every bit of `h` reaches every bit of the result.
inline std::uint64_t Avalanche(std::uint64_t h) {
  h ^= h >> 30;
  h *= kFold;
  h ^= h >> 27;
  h *= kFinish;
  return h ^ (h >> 31);
}

}  // namespace

void ContentChecksum::AddStripes(const char* p, std::size_t stripes) {
  std::uint64_t a = lanes_[0];
  std::uint64_t b = lanes_[1];
  std::uint64_t c = lanes_[2];
  std::uint64_t d = lanes_[3];
  for (; stripes > 0; --stripes, p += kStripe) {
    a = Round(a, Word(p));
    b = Round(b, Word(p + 8));
    c = Round(c, Word(p + 16));
    d = Round(d, Word(p + 24));
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
}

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
    AddStripes(pending_, 1);
    pendingSize_ = 0;
  }
  AddStripes(p, n / kStripe);
  const std::size_t rest = n % kStripe;
  std::memcpy(pending_, p + (n - rest), rest);
  pendingSize_ = rest;
}

std::uint64_t ContentChecksum::Value() const {
  // The lanes, each turned by its own amount so that swapping two lanes'
  // words changes the sum, then the bytes of the last unfinished stripe, and
  // the length, which tells a stripe padded with zeros from one that held them.
  std::uint64_t h = size_ * kSpread;
  for (std::size_t i = 0; i < kLanes; ++i) {
    h = RotateLeft(h, 27) ^ Round(0, RotateLeft(lanes_[i], 7 + 13 * static_cast<int>(i)));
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

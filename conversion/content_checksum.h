#pragma once

// A 64-bit checksum of a file's bytes, taken on the passes a conversion makes
// anyway: two passes over one program that give the same checksum read the
// same bytes, whatever the file's size and times say. It guards against a
// program saved anew while it is converted, not against anyone forging one:
// it is fast, not cryptographic.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvane {

class ContentChecksum {
 public:
  ContentChecksum();

  // The same sum taken without the vector unit, which the one above must
  // always equal; for tests.
  static ContentChecksum Plain();

  // Adds the next bytes of the stream. The value depends on the bytes only,
  // never on how they were cut into calls.
  void Add(std::string_view bytes);

  // The checksum of everything added so far.
  std::uint64_t Value() const;

  // How many bytes were added.
  std::uint64_t size() const { return size_; }

  // Bytes are taken in stripes of 32 four-byte words, one per lane. The
  // lanes are independent, so the vector unit works on eight at once.
  static constexpr std::size_t kLanes = 32;
  static constexpr std::size_t kStripe = 4 * kLanes;
  using Stripes = void (*)(std::uint32_t* lanes, const char* p, std::size_t stripes);

 private:
  explicit ContentChecksum(Stripes stripes);

  Stripes stripes_;
  std::uint32_t lanes_[kLanes];
  char pending_[kStripe] = {};  // the start of a stripe not yet whole
  std::size_t pendingSize_ = 0;
  std::uint64_t size_ = 0;
};

// The checksum of `bytes` taken at once.
std::uint64_t ChecksumOf(std::string_view bytes);

}  // namespace trelvane

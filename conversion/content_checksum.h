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
  // Adds the next bytes of the stream. The value depends on the bytes only,
  // never on how they were cut into calls.
  void Add(std::string_view bytes);

  // The checksum of everything added so far.
  std::uint64_t Value() const;

  // How many bytes were added.
  std::uint64_t size() const { return size_; }

 private:
  // Bytes are taken in stripes of four 8-byte words, one per lane; the lanes
  // are independent, so the processor works on four at once.
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kStripe = 8 * kLanes;

  void AddStripes(const char* p, std::size_t stripes);

  std::uint64_t lanes_[kLanes] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                  0x082EFA98EC4E6C89ull};
  char pending_[kStripe] = {};  // the start of a stripe not yet whole
  std::size_t pendingSize_ = 0;
  std::uint64_t size_ = 0;
};

// The checksum of `bytes` taken at once.
std::uint64_t ChecksumOf(std::string_view bytes);

}  // namespace trelvane

#pragma once

// Tests of a line for a small set of bytes, sixteen bytes at a time, for the
// per-line pre-checks of the body filter and Modify: most lines of a 3D
// finishing program hold none of the letters a rule looks for, and one pass
// over the line proves it. Nothing outside the line is ever read.

#include <array>
#include <cstddef>
#include <string_view>

// SSE2 is part of every x86-64 processor; elsewhere the scans go byte by byte.
#if defined(__SSE2__) && defined(__x86_64__)
#define TRELVANE_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace trelvane::scan {

// A set of a few byte values.
template <char... Bytes>
struct ByteSet {
  static constexpr std::array<bool, 256> kTable = [] {
    std::array<bool, 256> table{};
    ((table[static_cast<unsigned char>(Bytes)] = true), ...);
    return table;
  }();

  static bool Has(char c) { return kTable[static_cast<unsigned char>(c)]; }

#if defined(TRELVANE_SCAN_SSE2)
  // Bit i is set when p[i], for i from 0 to 15, is in the set.
  static unsigned Match16(const char* p) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
#endif
};

// True when `text` holds a byte of `Set`.
template <class Set>
bool ContainsAny(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
#if defined(TRELVANE_SCAN_SSE2)
  if (n >= 16) {
    // Whole blocks, then one last block that ends with the text and may
    // overlap the one before.
    unsigned hits = 0;
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) hits |= Set::Match16(p + at);
    if (at < n) hits |= Set::Match16(p + n - 16);
    return hits != 0;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    if (Set::Has(p[i])) return true;
  }
  return false;
}

// Calls visit(i) for every position i of `text` whose byte is in `Set`, in
// increasing order, until visit returns false.
template <class Set, class Visit>
void ForEachMember(std::string_view text, Visit visit) {
  const char* p = text.data();
  const std::size_t n = text.size();
#if defined(TRELVANE_SCAN_SSE2)
  if (n >= 16) {
    std::size_t at = 0;
    auto each = [&](unsigned hits, std::size_t base) {
      for (; hits != 0; hits &= hits - 1) {
        if (!visit(base + static_cast<std::size_t>(__builtin_ctz(hits)))) return false;
      }
      return true;
    };
    for (; at + 16 <= n; at += 16) {
      if (!each(Set::Match16(p + at), at)) return;
    }
    if (at < n) {
      // The last block starts before `at`; the positions it shares with the
      // block before were visited already.
      const std::size_t last = n - 16;
      each(Set::Match16(p + last) >> (at - last), at);
    }
    return;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    if (Set::Has(p[i]) && !visit(i)) return;
  }
}

}  // namespace trelvane::scan

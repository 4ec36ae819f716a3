// The checksum two passes over a program compare: the same bytes give the same
// value however the reads cut them, and the edits a save makes give another.

#include "conversion/content_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvane {
namespace {

// A program-like run of bytes, 8-bit ones included, the same on every run.
std::string Bytes(std::size_t size, std::uint32_t state = 7) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(ContentChecksum, TheSameBytesGiveTheSameValueHoweverTheyAreCut) {
  const std::string bytes = Bytes(5000);
  const std::uint64_t whole = ChecksumOf(bytes);
  std::uint32_t state = 99;
  for (int round = 0; round < 300; ++round) {
    ContentChecksum sum;
    for (std::size_t at = 0; at < bytes.size();) {
      state = state * 1664525u + 1013904223u;
      // Cuts of 0 to 70 bytes: inside a stripe, across one, and several at once.
      const std::size_t take = std::min<std::size_t>(bytes.size() - at, (state >> 8) % 71);
      sum.Add(std::string_view(bytes).substr(at, take));
      at += take;
    }
    ASSERT_EQ(sum.Value(), whole) << "round " << round;
    ASSERT_EQ(sum.size(), bytes.size());
  }
}

// The vector unit's sum is the plain one's, for every length and every cut.
TEST(ContentChecksum, TheVectorUnitGivesThePlainSum) {
  const std::string bytes = Bytes(3000, 5);
  std::uint32_t state = 17;
  for (std::size_t n = 0; n <= 700; n += 1 + n / 64) {
    const std::string_view head = std::string_view(bytes).substr(0, n);
    ContentChecksum plain = ContentChecksum::Plain();
    plain.Add(head);
    ASSERT_EQ(ChecksumOf(head), plain.Value()) << n << " bytes";
  }
  for (int round = 0; round < 100; ++round) {
    ContentChecksum vector;
    ContentChecksum plain = ContentChecksum::Plain();
    for (std::size_t at = 0; at < bytes.size();) {
      state = state * 1664525u + 1013904223u;
      const std::size_t take = std::min<std::size_t>(bytes.size() - at, (state >> 8) % 600);
      vector.Add(std::string_view(bytes).substr(at, take));
      plain.Add(std::string_view(bytes).substr(at, take));
      at += take;
    }
    ASSERT_EQ(vector.Value(), plain.Value()) << "round " << round;
  }
}

TEST(ContentChecksum, EveryLengthUpToAFewStripesIsTakenWhole) {
  // Each length's value differs from the one a byte shorter and from the
  // same bytes with the last one changed: the tail of an unfinished stripe counts.
  const std::string bytes = Bytes(200);
  for (std::size_t n = 1; n <= bytes.size(); ++n) {
    std::string changed = bytes.substr(0, n);
    changed.back() = static_cast<char>(changed.back() ^ 1);
    EXPECT_NE(ChecksumOf(bytes.substr(0, n)), ChecksumOf(bytes.substr(0, n - 1))) << n;
    EXPECT_NE(ChecksumOf(bytes.substr(0, n)), ChecksumOf(changed)) << n;
  }
}

// An edit a save could make, and that must change the value.
struct EditCase {
  const char* name;
  std::function<void(std::string&)> edit;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class ContentChecksumEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ContentChecksumEdit, ChangesTheValue) {
  std::string bytes = Bytes(4096 + 13);
  const std::uint64_t before = ChecksumOf(bytes);
  GetParam().edit(bytes);
  EXPECT_NE(ChecksumOf(bytes), before);
}

// Byte i of the stream lies in lane (i / 4) % 32 of stripe i / 128.
INSTANTIATE_TEST_SUITE_P(
    Edits, ContentChecksumEdit,
    ::testing::Values(
        EditCase{"FirstByte", [](std::string& b) { b[0] = static_cast<char>(b[0] ^ 0x01); }},
        EditCase{"LastByte", [](std::string& b) { b.back() = static_cast<char>(b.back() ^ 0x40); }},
        EditCase{"SpindleSpeedDigit", [](std::string& b) { b.replace(1000, 9, "S1000 M3\r"); }},
        EditCase{"TopBitOfTwoWordsInOneLane",  // a plain multiply would carry neither change down
                 [](std::string& b) {
                   b[3] = static_cast<char>(b[3] ^ 0x80);
                   b[128 + 3] = static_cast<char>(b[128 + 3] ^ 0x80);
                 }},
        EditCase{"TheSameChangeInTwoLanes",
                 [](std::string& b) {
                   b[64] = static_cast<char>(b[64] ^ 0x10);
                   b[64 + 8] = static_cast<char>(b[64 + 8] ^ 0x10);
                 }},
        EditCase{"TwoWordsOfOneStripeSwapped", [](std::string& b) { std::swap_ranges(&b[96], &b[104], &b[104]); }},
        EditCase{"TwoLanesSwapped", [](std::string& b) { std::swap_ranges(&b[128], &b[160], &b[160]); }},
        EditCase{"TwoStripesSwapped", [](std::string& b) { std::swap_ranges(&b[256], &b[384], &b[384]); }},
        EditCase{"TwoLinesSwapped", [](std::string& b) { b = b.substr(2000) + b.substr(0, 2000); }},
        EditCase{"ZeroByteAppended", [](std::string& b) { b.push_back('\0'); }},
        EditCase{"LastByteRemoved", [](std::string& b) { b.pop_back(); }},
        EditCase{"OneByteInsertedAndOneRemoved",
                 [](std::string& b) {
                   b.insert(b.begin() + 100, 'X');
                   b.erase(b.begin() + 3000);
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& tc) { return std::string(tc.param.name); });

TEST(ContentChecksum, EverySingleByteChangeOfAProgramIsSeen) {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) {
    text += "G1 X" + std::to_string(i % 97) + ". Y" + std::to_string(i % 89) + ".\r\n";
  }
  const std::uint64_t before = ChecksumOf(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char kept = text[at];
    text[at] = kept == '1' ? '2' : '1';
    ASSERT_NE(ChecksumOf(text), before) << "byte " << at;
    text[at] = kept;
  }
  EXPECT_EQ(ChecksumOf(text), before);
}

TEST(ContentChecksum, NothingAndZeroBytesAreToldApart) {
  EXPECT_NE(ChecksumOf(""), ChecksumOf(std::string(1, '\0')));
  EXPECT_NE(ChecksumOf(std::string(32, '\0')), ChecksumOf(std::string(64, '\0')));
  EXPECT_EQ(ContentChecksum().Value(), ChecksumOf(""));
}

}  // namespace
}  // namespace trelvane

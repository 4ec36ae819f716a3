#include "files/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/find_text.h"

namespace trelvane {
namespace {

using line_scan::Unit;

// Bytes that make line ends of every kind likely, watched bytes among them,
// and a byte above 0x7F (signed char compares must not go wrong).
std::string RandomText(std::mt19937& random, std::size_t size) {
  static const char kAlphabet[] = {'\r', '\n', '\r', '\n', 'S', 'G', 'X', ' ', '1', '\xB0', '\0'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::string text(size, ' ');
  for (char& c : text) c = kAlphabet[pick(random)];
  return text;
}

class LineScan : public ::testing::TestWithParam<Unit> {
 protected:
  void SetUp() override { line_scan::UseUnit(GetParam()); }
  void TearDown() override { line_scan::UseUnit(Unit::kWidest); }
};

// The vector scans and the plain loop give the same line ends and the same
// watched places for any 64 bytes, at any alignment, after a CR or not.
TEST_P(LineScan, BlockMasksEqualThePlainLoop) {
  std::mt19937 random(7);
  const line_scan::WatchedBytes watched("SG\xB0");
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(random, 64 + 16 + line_scan::kSlack);
    const char* p = text.data() + round % 16;
    const bool crBefore = round % 3 == 0;
    std::uint64_t seen = 0;
    std::uint64_t seenPlain = 0;
    ASSERT_EQ(line_scan::LineEnds(p, crBefore, &watched, seen),
              line_scan::LineEndsPlain(p, crBefore, &watched, seenPlain))
        << "round " << round;
    ASSERT_EQ(seen, seenPlain) << "round " << round;
    ASSERT_EQ(line_scan::LineEnds(p, crBefore), line_scan::LineEndsPlain(p, crBefore, nullptr, seenPlain))
        << "round " << round;
  }
}

// Counting a text read by read, with reads that end inside a CR LF, gives the
// count of the whole text, which the plain loop gives too.
TEST_P(LineScan, CountsAcrossReadsAsThePlainLoop) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 1 + random() % 3000;
    std::string text = RandomText(random, size);
    text.append(line_scan::kSlack, 'x');  // the slack the scans may read
    std::uint64_t whole = 0;
    std::uint64_t plain = 0;
    char previous = 0;
    char previousPlain = 0;
    for (std::size_t at = 0; at < size;) {
      const std::size_t read = std::min<std::size_t>(size - at, 1 + random() % 200);
      whole += line_scan::CountLineEnds(text.data() + at, text.data() + at + read, previous);
      plain += line_scan::CountLineEndsPlain(text.data() + at, text.data() + at + read, previousPlain);
      at += read;
    }
    char start = 0;
    ASSERT_EQ(whole, line_scan::CountLineEndsPlain(text.data(), text.data() + size, start)) << "round " << round;
    ASSERT_EQ(whole, plain) << "round " << round;
    ASSERT_EQ(previous, text[size - 1]);
  }
}

// Every unit finds a text where the library's search finds it, with hits
// and near misses at every distance from the range's ends; each range sits in
// a buffer of its own size, so a read past it is an error under the
// sanitizers.
TEST_P(LineScan, FindsTextsWhereTheLibrarySearchDoes) {
  std::mt19937 random(13);
  const std::string texts[] = {"G0 G90", "S", "G43 Z", "M3", "G0 G90 Z"};
  static const char kAlphabet[] = {'G', '0', ' ', '9', 'S', 'Z', 'X', '\r', '\n'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  for (int round = 0; round < 4000; ++round) {
    const std::string& text = texts[round % (sizeof texts / sizeof texts[0])];
    std::vector<char> bytes(random() % 200);
    for (char& c : bytes) c = kAlphabet[pick(random)];
    if (!bytes.empty() && round % 2 == 0) {  // a hit, often near an end
      const std::size_t at = round % 4 == 0 ? bytes.size() - std::min(bytes.size(), text.size() + random() % 3)
                                            : random() % bytes.size();
      for (std::size_t i = 0; i < text.size() && at + i < bytes.size(); ++i) bytes[at + i] = text[i];
    }
    const std::string_view view(bytes.data(), bytes.size());
    const std::size_t expected = view.find(text);
    const char* end = bytes.data() + bytes.size();
    const char* found = line_scan::FindText(bytes.data(), end, text);
    ASSERT_EQ(found == end ? std::string_view::npos : static_cast<std::size_t>(found - bytes.data()), expected)
        << "round " << round << ", text \"" << text << "\" in \"" << std::string(view) << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, LineScan, ::testing::Values(Unit::kWidest, Unit::kSse2, Unit::kPlain),
                         [](const ::testing::TestParamInfo<Unit>& param) {
                           switch (param.param) {
                             case Unit::kWidest: return std::string("Widest");
                             case Unit::kSse2: return std::string("Sse2");
                             default: return std::string("Plain");
                           }
                         });

TEST(LineScanWatch, RefusesLineEndsAndMoreThanEightBytes) {
  EXPECT_THROW(line_scan::WatchedBytes("S\n"), std::invalid_argument);
  EXPECT_THROW(line_scan::WatchedBytes("ABCDEFGHI"), std::invalid_argument);
  EXPECT_NO_THROW(line_scan::WatchedBytes("ABCDEFGH"));
}

}  // namespace
}  // namespace trelvane

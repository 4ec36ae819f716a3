// Line numbers (from 1) and line indexes (from 0): each becomes the other
// only by saying so, one apart, and neither is taken where the other, or a
// bare integer, is meant.

#include "files/line_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace trelvane {
namespace {

// A mix-up does not compile: no way in from a bare integer or the other kind
// without naming it.
static_assert(!std::is_convertible_v<std::uint64_t, LineNumber>);
static_assert(!std::is_convertible_v<std::uint64_t, LineIndex>);
static_assert(!std::is_convertible_v<LineIndex, LineNumber>);
static_assert(!std::is_convertible_v<LineNumber, LineIndex>);
static_assert(!std::is_constructible_v<LineNumber, LineIndex>);
static_assert(!std::is_constructible_v<LineIndex, LineNumber>);
static_assert(!std::is_convertible_v<LineNumber, std::uint64_t>);

struct Position {
  std::uint64_t index;   // from 0
  std::uint64_t number;  // the same line from 1
};

TEST(LinePosition, AnIndexAndItsNumberAreOneApartBothWays) {
  for (const Position& p : {Position{0, 1}, Position{1, 2}, Position{41, 42}, Position{UINT64_MAX - 1, UINT64_MAX}}) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ(LineIndex(p.index).Number(), LineNumber(p.number));
    EXPECT_EQ(LineNumber(p.number).Index(), LineIndex(p.index));
    EXPECT_EQ(LineIndex(p.index).Number().Index(), LineIndex(p.index));
    EXPECT_EQ(LineNumber(p.number).Index().Number().value(), p.number);
  }
}

TEST(LinePosition, LinesFurtherOnAndTheirOrder) {
  EXPECT_EQ(LineIndex(5) + 3, LineIndex(8));
  EXPECT_EQ(LineNumber(5) + 3, LineNumber(8));
  EXPECT_EQ((LineIndex(5) + 3).Number(), LineNumber(9));
  EXPECT_TRUE(LineNumber(2) < LineNumber(3));
  EXPECT_FALSE(LineNumber(3) < LineNumber(3));
  EXPECT_TRUE(LineIndex(0) < LineIndex(1));
  EXPECT_NE(LineIndex(1), LineIndex(2));
  EXPECT_NE(LineNumber(1), LineNumber(2));
}

}  // namespace
}  // namespace trelvane

#include "files/lines_holding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvane {
namespace {

using Found = std::vector<std::pair<std::size_t, std::string>>;

// A plain reading: the lines split at CR LF, LF or a lone CR, each tested
// whole for each text, per text in file order.
Found Plainly(const std::string& bytes, const std::vector<std::string_view>& texts) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  Found found;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    for (const std::string& l : lines) {
      if (l.find(texts[t]) != std::string::npos) found.emplace_back(t, l);
    }
  }
  return found;
}

// The bytes handed over in blocks of `size`, the found lines put in text order.
Found InBlocks(const std::string& bytes, const std::vector<std::string_view>& texts, std::size_t size) {
  std::vector<Found> perText(texts.size());
  LinesHolding holding(texts);
  const auto keep = [&](std::size_t t, std::string_view line) { perText[t].emplace_back(t, std::string(line)); };
  for (std::size_t at = 0; at < bytes.size(); at += size) holding.Block(std::string_view(bytes).substr(at, size), keep);
  holding.Finish(keep);
  Found found;
  for (const Found& f : perText) found.insert(found.end(), f.begin(), f.end());
  return found;
}

// Every cut of the bytes into blocks, at every size, finds what a plain
// reading of whole lines finds: lines running over a block's edge, a CR LF cut
// between two blocks, a text cut in two, lone CRs and LFs, a last line
// without its terminator, a line holding two texts.
TEST(LinesHoldingTest, EveryBlockSizeFindsTheWholeLinesHoldingEachText) {
  const std::vector<std::string_view> texts = {"G0 G90", "S", "M6"};
  const std::string programs[] = {
      "%\r\nO1000\r\nT1 M6\r\nG0 G90 Z50.\r\nS1000 M3\r\nG1 X1.\r\nM30\r\n%\r\n",
      "G0 G90 X0. Y0. S800 M6\nG1 X1.\n\n\rS\r\rG0 G90",
      "\r\n\r\nS\r\n\r\n",
      "G0 G9\r\n0 G90 S\r\n",
      "no text here\r\nnor here",
      "SSSS\nG0 G90G0 G90\r\nM6M6",
  };
  for (const std::string& bytes : programs) {
    const Found expected = Plainly(bytes, texts);
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
      EXPECT_EQ(InBlocks(bytes, texts, size), expected) << testing::PrintToString(bytes) << " in blocks of " << size;
    }
  }
}

TEST(LinesHoldingTest, ATextStoppedIsNoLongerFound) {
  LinesHolding holding({"S", "G0"});
  Found found;
  const auto keep = [&](std::size_t t, std::string_view line) {
    found.emplace_back(t, std::string(line));
    if (t == 0) holding.StopLooking(0);
  };
  holding.Block("S1\r\nG0 S2\r\nS3\r\n", keep);
  holding.Finish(keep);
  EXPECT_EQ(found, (Found{{0, "S1"}, {1, "G0 S2"}}));
  holding.StopLooking(1);
  EXPECT_FALSE(holding.Looking());
}

}  // namespace
}  // namespace trelvane

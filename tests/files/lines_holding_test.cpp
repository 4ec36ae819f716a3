#include "files/lines_holding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/line_reader.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::TempDir;
using test_support::WriteBytes;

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
      "S\rS\nS\r\nX S\r\n\nM6",
  };
  for (const std::string& bytes : programs) {
    const Found expected = Plainly(bytes, texts);
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
      EXPECT_EQ(InBlocks(bytes, texts, size), expected) << testing::PrintToString(bytes) << " in blocks of " << size;
    }
  }
}

// LineReader::NextContaining searches its buffer as the visitor searches a
// block: over a file, put at every place around the reader's read edges, the
// two find the same lines.
TEST(LinesHoldingTest, TheReadersSkipToALineHoldingATextFindsTheSameLines) {
  const std::string programs[] = {
      "T1 M6\r\nG0 G90 Z50.\r\nS1000 M3\r\nG1 X1.\r\nM30\r\n",
      "G0 G9\r\n0 G90 S\nS\rS\r\n\rM6",
      "X1. Y2.\r\nG0 G90 S1 M6",
  };
  TempDir dir;
  for (const std::string& program : programs) {
    for (std::size_t shift : {0u, 1u, 2u, 3u, 5u, 8u, 13u}) {
      // Lines up to `shift` bytes short of the first read's end.
      std::string bytes;
      while (bytes.size() + 5 <= LineReader::kBlockSize - shift) bytes += "X1.\r\n";
      bytes.append(LineReader::kBlockSize - shift - bytes.size(), 'Y');
      bytes += program;
      WriteBytes(dir / "p.tap", bytes);
      for (std::string_view text : {"G0 G90", "S", "M6", "Y"}) {
        Found skipped;
        LineReader reader(dir / "p.tap");
        std::string_view line;
        while (reader.NextContaining(text, line)) skipped.emplace_back(0, std::string(line));
        EXPECT_EQ(skipped, InBlocks(bytes, {text}, LineReader::kBlockSize))
            << testing::PrintToString(program) << " shifted " << shift << ", looking for " << text;
      }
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

// The one read before a conversion writes: it must count the lines, find the
// header's marker lines and take the checksum exactly as the passes it
// replaces would have, wherever the blocks of the read cut the program.

#include "conversion/pre_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/content_checksum.h"
#include "shop/text_ops.h"
#include "files/file_error.h"
#include "files/line_reader.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::InPlaceWriter;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using Lines = std::vector<std::string>;

constexpr std::string_view kToolLength = "G0 G90";
constexpr std::string_view kSpindle = "S";

// What the conversion takes from a program before it writes.
struct Survey {
  long long lines = 0;
  Lines toolLength;  // the lines holding "G0 G90"
  Lines spindle;     // the lines holding "S"

  bool operator==(const Survey& o) const {
    return lines == o.lines && toolLength == o.toolLength && spindle == o.spindle;
  }
};

void PrintTo(const Survey& s, std::ostream* os) {
  *os << s.lines << " lines, " << s.toolLength.size() << " G0 G90 lines, " << s.spindle.size() << " S lines";
}

// As the passes before the pre-pass took it: the count, and one pass of
// LineReader per text, testing every line.
Survey ByLineReader(const std::filesystem::path& path) {
  Survey survey;
  survey.lines = CountFileLines(path);
  LineReader reader(path);
  std::string_view line;
  while (reader.Next(line)) {
    if (Contains(line, kToolLength)) survey.toolLength.emplace_back(line);
    if (Contains(line, kSpindle)) survey.spindle.emplace_back(line);
  }
  return survey;
}

Survey ByPrePass(const std::filesystem::path& path, std::size_t budget = PrePass::kDefaultBudget) {
  const OpenFile file(path);
  const PrePass prePass(file, {kToolLength, kSpindle}, CancelToken::Never(), budget);
  Survey survey;
  survey.lines = prePass.lines();
  prePass.ForEachLineHolding(kToolLength, [&](std::string_view l) { survey.toolLength.emplace_back(l); });
  prePass.ForEachLineHolding(kSpindle, [&](std::string_view l) { survey.spindle.emplace_back(l); });
  EXPECT_EQ(prePass.checksum(), ChecksumOf(ReadBytes(path))) << "the checksum of every byte";
  EXPECT_EQ(prePass.bytes(), std::filesystem::file_size(path));
  return survey;
}

struct ShapeCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PrePassShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PrePassShapes, FindsWhatLineByLinePassesFind) {
  TempDir dir;
  WriteBytes(dir / "p.tap", GetParam().bytes);
  const Survey expected = ByLineReader(dir / "p.tap");
  EXPECT_EQ(ByPrePass(dir / "p.tap"), expected);
  EXPECT_EQ(ByPrePass(dir / "p.tap", 0), expected) << "each text's lines by a pass of its own";
}

constexpr std::size_t kBlock = LineReader::kBlockSize;

// `bytes` placed so that it begins `shift` bytes before the end of the read's
// first block, behind motion blocks.
std::string AtBlockEnd(const std::string& bytes, std::size_t shift) {
  std::string text;
  while (text.size() + 40 < kBlock - shift) text += "G1 X1.5 Y-2.25 Z.5\r\n";
  text.append(kBlock - shift - text.size() - 2, 'X');
  text += "\r\n";
  return text + bytes;
}

std::vector<ShapeCase> Shapes() {
  std::vector<ShapeCase> cases = {
      {"Empty", ""},
      {"OnlyTerminator", "\r\n"},
      {"FirstAndLastLines", "G0 G90 Z5.\r\nG1 X1.\r\nS1000 M3"},
      {"LoneLfAndLoneCr", "G97 S100 M3\nG0 G90 Z1.\rX1.\r\nG0 G90 X0. Y0. S5\n"},
      {"CrCrLfAndLfCr", "S1\r\r\nG0 G90\n\rS2\r"},
      {"TextTwiceInOneLine", "G0 G90 Z1. G0 G90 Z2. S1 S2\r\n"},
      {"NearMisses", "G0 G9\r\n0 G90\r\nG0G90\r\ns1000\r\nG00 G90 Z1.\r\n"},
      {"EightBitBytes", std::string("G0 G90 \xB0\xFF\r\n\xFFS\x01\r\n", 14)},
  };
  // The read's first block ends inside or around each of these, at every
  // place from 12 bytes before to 12 after.
  const std::pair<const char*, std::string> across[] = {
      {"CrLf", "\r\nG0 G90 Z3.\r\nS2000 M3\r\n"},
      {"ToolLengthText", "G1 X1.\r\nN9 G0 G90 Z7.\r\nG1 X2.\r\n"},
      {"SpindleLine", "X1.\r\nG97 S12000 M3\r\nX2.\r\n"},
      {"UnterminatedLastLine", "X1.\r\nG0 G90 Z9. S1"},
      {"CrThenLfLineStart", "X1.\r\rS1\nG0 G90 Z1.\r"},
  };
  for (const auto& [name, bytes] : across) {
    for (std::size_t shift = 0; shift <= 24; ++shift) {
      cases.push_back({name, AtBlockEnd(bytes, shift)});
    }
  }
  // One line of 600,000 bytes over three blocks, holding both texts in its
  // middle and one S at its very end.
  cases.push_back({"LineOverThreeBlocks", "G1 X1.\r\n" + std::string(300000, 'Y') + "G0 G90 Z1. S1" +
                                              std::string(300000, 'Z') + "S\r\nG1 X2.\r\n"});
  // Many short lines of pieces, terminators of every kind, over several blocks.
  const char* pieces[] = {"G0 G90 Z", "G0 G9", "S", "s", "X1.", "G1 ", "\r\n", "\r\n", "\n", "\r", "Y-2.5 "};
  std::string mixed;
  std::uint32_t state = 4242;
  while (mixed.size() < 3 * kBlock + 777) {
    state = state * 1664525u + 1013904223u;
    mixed += pieces[(state >> 8) % (sizeof pieces / sizeof pieces[0])];
  }
  cases.push_back({"ManyMixedLines", mixed});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, PrePassShapes, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& tc) {
                           return std::string(tc.param.name) + "_" + std::to_string(tc.index);
                         });

// A program with a spindle block in every line: more than any budget keeps.
std::string SpindleInEveryLine(int lines) {
  std::string text = "G0 G90 Z5.\r\n";
  for (int i = 0; i < lines; ++i) text += "G1 X" + std::to_string(i) + ". S" + std::to_string(1000 + i % 9000) + "\r\n";
  return text;
}

TEST(PrePassBudget, LinesBeyondTheBudgetAreLetGoAndReadAgainWhenAsked) {
  TempDir dir;
  WriteBytes(dir / "p.tap", SpindleInEveryLine(5000));
  const OpenFile file(dir / "p.tap");
  const PrePass prePass(file, {kToolLength, kSpindle}, CancelToken::Never(), 4096);
  EXPECT_TRUE(prePass.Kept(kToolLength)) << "one line fits";
  EXPECT_FALSE(prePass.Kept(kSpindle)) << "5000 lines do not fit in 4 KiB";
  Lines spindle;
  prePass.ForEachLineHolding(kSpindle, [&](std::string_view l) { spindle.emplace_back(l); });
  EXPECT_EQ(spindle, ByLineReader(dir / "p.tap").spindle);
}

TEST(PrePassBudget, AReadAgainThatGivesOtherBytesFails) {
  TempDir dir;
  WriteBytes(dir / "p.tap", SpindleInEveryLine(5000));
  InPlaceWriter writer(dir / "p.tap");
  const OpenFile file(dir / "p.tap");
  const PrePass prePass(file, {kSpindle}, CancelToken::Never(), 4096);
  writer.Write(40000, "9");  // the same size and times, another digit
  try {
    prePass.ForEachLineHolding(kSpindle, [](std::string_view) {});
    FAIL() << "the second read gave other bytes and nothing said so";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("changed while being converted"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("p.tap"), std::string::npos) << error.what();
  }
}

TEST(PrePass, ARaisedCancelStopsTheRead) {
  TempDir dir;
  WriteBytes(dir / "p.tap", SpindleInEveryLine(10));
  const OpenFile file(dir / "p.tap");
  CancelToken cancel;
  cancel.Request();
  EXPECT_THROW(PrePass(file, {kSpindle}, cancel), Cancelled);
}

}  // namespace
}  // namespace trelvane

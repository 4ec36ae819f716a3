#include "line_index/program_text.h"
#include "line_index/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "files/line_reader.h"
#include "files/platform.h"
#include "files/safe_output_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::TempDir;
using test_support::WriteBytes;

std::vector<std::string> ReaderLines(const std::filesystem::path& path) {
  LineReader reader(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

// Every line as the program text gives it, after counting is over.
std::vector<std::string> ShownLines(const ProgramText& text) {
  text.WaitUntilCounted();
  std::vector<std::string> lines;
  for (const ShownLine& line : text.Lines(0, static_cast<std::size_t>(text.LineCount()))) {
    EXPECT_FALSE(line.cut());
    lines.push_back(line.bytes);
  }
  return lines;
}

// The index settings the tests run with: the viewers' own, and tiny ones that
// put marks, read ends and CR LF splits at every other byte of a small file.
struct Setting {
  const char* name;
  ProgramText::Options options;
};

std::vector<Setting> Settings() {
  // All but the first read the file as they show it, as for a large program.
  ProgramText::Options held;
  held.readWholeUpTo = 0;
  held.holdOpen = true;  // on every system: the let-go settings come last
  ProgramText::Options tiny = held;
  tiny.linesPerMark = 2;
  tiny.bytesPerMark = 5;
  tiny.readBytes = 3;
  tiny.countFirst = 0;
  ProgramText::Options byBytes = held;  // marks made by distance only
  byBytes.linesPerMark = 1000000;
  byBytes.bytesPerMark = 7;
  byBytes.readBytes = 64;
  byBytes.countFirst = 0;
  ProgramText::Options everyLine = held;
  everyLine.linesPerMark = 1;
  everyLine.readBytes = 2;
  // Opened for each read and let go, as Windows' viewers read.
  ProgramText::Options letGo = held;
  letGo.holdOpen = false;
  ProgramText::Options tinyLetGo = tiny;
  tinyLetGo.holdOpen = false;
  return {{"Viewer", ProgramText::Options{}},
          {"ViewerHeld", held},
          {"Tiny", tiny},
          {"ByBytes", byBytes},
          {"EveryLine", everyLine},
          {"ViewerLetGo", letGo},
          {"TinyLetGo", tinyLetGo}};
}

struct SplitCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ProgramTextLines : public ::testing::TestWithParam<SplitCase> {};

// The viewer must show exactly the lines the conversion reads, and those the
// line rules give split the plain way.
TEST_P(ProgramTextLines, AgreeWithTheLineReaderAndThePlainSplit) {
  TempDir dir;
  WriteBytes(dir / "p.tap", GetParam().bytes);
  const std::vector<std::string> expected = ReaderLines(dir / "p.tap");
  for (const Setting& setting : Settings()) {
    SCOPED_TRACE(setting.name);
    ProgramText text(dir / "p.tap", setting.options);
    const std::vector<std::string> lines = ShownLines(text);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines, fuzz::SplitLines(GetParam().bytes));
    EXPECT_EQ(static_cast<long long>(text.LineCount()), CountFileLines(dir / "p.tap"));
    EXPECT_TRUE(text.Counted());
    EXPECT_FALSE(text.CountError());
    // Each line starts where the bytes before it end, and every byte of the
    // file belongs to the line it lies in.
    for (std::uint64_t i = 0; i < text.LineCount(); ++i) {
      const std::uint64_t start = text.LineStart(i);
      EXPECT_EQ(GetParam().bytes.compare(start, lines[i].size(), lines[i]), 0) << "line " << i;
      EXPECT_EQ(text.LineOfOffset(start), i);
      const std::uint64_t next = i + 1 < text.LineCount() ? text.LineStart(i + 1) : text.size();
      for (std::uint64_t at = start; at < next; ++at) EXPECT_EQ(text.LineOfOffset(at), i) << "byte " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminators, ProgramTextLines,
    ::testing::Values(SplitCase{"Empty", ""}, SplitCase{"CrLf", "%\r\nG0 G90 Z50.\r\nM30\r\n"},
                      SplitCase{"LastLineUnterminated", "G1 X1.\r\nM30"}, SplitCase{"LoneLf", "A\nB\n"},
                      SplitCase{"LoneCr", "A\rB\r"}, SplitCase{"Mixed", "A\r\nB\nC\rD\r\n\r\nE"},
                      SplitCase{"CrCrLf", "A\r\r\nB"}, SplitCase{"LfCr", "A\n\rB"},
                      SplitCase{"OnlyTerminators", "\r\n\n\r\r\r\n"}, SplitCase{"OneCr", "\r"},
                      SplitCase{"OneByte", "%"},
                      SplitCase{"BlanksNotesAndEightBitBytesKept",
                                "== note \r\n  \r\nG43 H1 Z  \r\n(\xB0\xFF)\t\r\n"}),
    [](const ::testing::TestParamInfo<SplitCase>& tc) { return std::string(tc.param.name); });

// A made-up program with every kind of terminator, empty lines, 8-bit bytes
// and the odd long line, the same for every run.
std::string MixedProgram(std::size_t lines, std::uint32_t variant) {
  std::mt19937 random(variant);
  std::string bytes;
  const char* terminators[] = {"\r\n", "\n", "\r"};
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t length = random() % 50 == 0 ? 300 + random() % 300 : random() % 40;
    for (std::size_t k = 0; k < length; ++k) {
      char c = static_cast<char>(' ' + random() % 95);
      if (random() % 60 == 0) c = static_cast<char>(0x80 + random() % 128);
      bytes += c;
    }
    if (i + 1 < lines || random() % 2) bytes += terminators[random() % 3];
  }
  return bytes;
}

TEST(ProgramText, ManyLinesOfEveryShapeAgreeWithTheLineReader) {
  TempDir dir;
  WriteBytes(dir / "p.tap", MixedProgram(3000, 7));
  const std::vector<std::string> expected = ReaderLines(dir / "p.tap");
  for (const Setting& setting : Settings()) {
    SCOPED_TRACE(setting.name);
    ProgramText text(dir / "p.tap", setting.options);
    EXPECT_EQ(ShownLines(text), expected);
    // Lines asked for out of order, as a viewer jumping about asks.
    std::mt19937 random(3);
    for (int k = 0; k < 500; ++k) {
      const auto i = static_cast<std::size_t>(random() % expected.size());
      ASSERT_EQ(text.Line(i).bytes, expected[i]) << "line " << i;
    }
    EXPECT_THROW(text.Line(expected.size()), std::out_of_range);
    EXPECT_EQ(text.Lines(expected.size() - 2, 10).size(), 2u);
  }
}

TEST(ProgramText, LinesAskedForWhileCountingGoesOnAreRight) {
  TempDir dir;
  WriteBytes(dir / "p.tap", MixedProgram(60000, 11));
  const std::vector<std::string> expected = ReaderLines(dir / "p.tap");
  ProgramText::Options slow;
  slow.readBytes = 512;
  slow.countFirst = 0;
  slow.linesPerMark = 8;
  slow.readWholeUpTo = 0;
  ProgramText text(dir / "p.tap", slow);
  std::uint64_t checked = 0;
  while (!text.Counted()) {
    // The newest counted lines, where the index is growing.
    const std::uint64_t count = text.LineCount();
    for (std::uint64_t i = count > 20 ? count - 20 : 0; i < count; ++i) {
      ASSERT_EQ(text.Line(i).bytes, expected[i]) << "line " << i << " of " << count;
      ++checked;
    }
  }
  EXPECT_EQ(text.LineCount(), expected.size());
  EXPECT_GT(checked, 0u) << "counting ended before any line was read; make the file longer";
}

TEST(ProgramText, AHugeLineIsShownCutAndTheLinesAroundItStayWhole) {
  TempDir dir;
  const std::string huge(200000, 'X');
  WriteBytes(dir / "p.tap", "%\r\n" + huge + "\r\nM30\r\n" + huge);
  ProgramText::Options options;
  options.longestShownLine = 1000;
  options.bytesPerMark = 4096;
  options.readBytes = 4096;
  options.readWholeUpTo = 0;
  ProgramText text(dir / "p.tap", options);
  text.WaitUntilCounted();
  ASSERT_EQ(text.LineCount(), 4u);
  EXPECT_EQ(text.Line(0).bytes, "%");
  const ShownLine cut = text.Line(1);
  EXPECT_TRUE(cut.cut());
  EXPECT_EQ(cut.length, huge.size());
  EXPECT_EQ(cut.bytes, huge.substr(0, 1000));
  EXPECT_EQ(text.Line(2).bytes, "M30");
  EXPECT_FALSE(text.Line(2).cut());
  EXPECT_EQ(text.Line(3).length, huge.size());
  EXPECT_TRUE(text.Line(3).cut());
}

TEST(ProgramText, ASmallFileIsASnapshotAndALargeOneShowsItsSizeWhenOpened) {
  TempDir dir;
  WriteBytes(dir / "p.tap", "G1 X1.\r\nG1 X2.\r\n");
  // A template is edited in place while the viewer shows it: the viewer
  // keeps what it read, and holds no file.
  ProgramText small(dir / "p.tap");
  EXPECT_FALSE(small.HeldOpen());
  WriteBytes(dir / "p.tap", "EDITED\r\n");
  EXPECT_EQ(small.LineCount(), 2u);
  EXPECT_EQ(small.Line(1).bytes, "G1 X2.");
  EXPECT_FALSE(small.ChangedOnDisk());

  // A large program, held open, that a CAM system is still writing.
  WriteBytes(dir / "q.tap", "G1 X1.\r\nG1 X2.\r\n");
  ProgramText::Options held;
  held.readWholeUpTo = 0;
  held.holdOpen = true;  // on every system: the let-go settings come last
  ProgramText large(dir / "q.tap", held);
  EXPECT_TRUE(large.HeldOpen());
  EXPECT_FALSE(large.ChangedOnDisk());
  {
    std::FILE* f = std::fopen((dir / "q.tap").string().c_str(), "ab");
    std::fputs("G1 X3.\r\n", f);
    std::fclose(f);
  }
  large.WaitUntilCounted();
  EXPECT_EQ(large.LineCount(), 2u);
  EXPECT_EQ(large.size(), 16u);
  EXPECT_TRUE(large.ChangedOnDisk());
}

// A program shown in a viewer is converted again: the conversion writes the
// new program beside it and renames it over the shown one (SafeOutputFile,
// as every conversion does), which must go through while the viewer shows
// the old one, on Windows as on Linux. Afterwards the shown text knows it was
// replaced, never shows the new program's bytes at the old one's places, and
// the program opened again (as the viewer then does) is the new one.
TEST(ProgramText, AProgramShownCanBeReplacedAndTheNewOneShowsWhenOpenedAgain) {
  struct Case {
    const char* name;
    bool holdOpen;
  };
  // Holding the file is tried where the system replaces an open file;
  // letting it go between reads everywhere.
  std::vector<Case> cases = {{"let go between reads", false}};
  if (platform::kHoldFilesWhileShown) cases.push_back({"held open", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path program = dir / "part.ncd";
    std::string old;
    for (int i = 0; i < 300; ++i) old += "N" + std::to_string(i) + " G1 X" + std::to_string(i) + ".\r\n";
    WriteBytes(program, old);
    ProgramText::Options options;
    options.readWholeUpTo = 0;  // read as shown, as a large program is
    options.readBytes = 512;
    options.bytesPerMark = 256;
    options.holdOpen = c.holdOpen;
    ProgramText shown(program, options);
    shown.WaitUntilCounted();
    ASSERT_TRUE(shown.HeldOpen());
    ASSERT_EQ(shown.LineCount(), 300u);
    EXPECT_EQ(shown.Line(7).bytes, "N7 G1 X7.");
    EXPECT_FALSE(shown.ReplacedOnDisk());

    {
      SafeOutputFile output(program);
      for (int i = 0; i < 40; ++i) output.writer().WriteLine("NEW", std::to_string(i));
      ASSERT_NO_THROW(output.Commit());
    }

    EXPECT_TRUE(shown.ReplacedOnDisk());
    EXPECT_FALSE(shown.ChangedOnDisk());
    // The old text shows the old program's lines (held, or read before the
    // replace) or refuses (a line let go never read); the new program's
    // bytes at the old places would be wrong either way.
    int refused = 0;
    for (const std::uint64_t line : {0u, 7u, 150u, 299u}) {
      try {
        const ShownLine read = shown.Line(line);
        EXPECT_EQ(read.bytes, "N" + std::to_string(line) + " G1 X" + std::to_string(line) + ".") << "line " << line;
      } catch (const FileError& error) {
        ++refused;
        EXPECT_FALSE(c.holdOpen) << error.what();
        EXPECT_EQ(error.path(), program);
      }
    }
    if (!c.holdOpen) {
      EXPECT_EQ(refused, 2) << "lines 150 and 299 were never read before the replace";
    }

    ProgramText again(program, options);
    again.WaitUntilCounted();
    ASSERT_EQ(again.LineCount(), 40u);
    EXPECT_EQ(again.Line(0).bytes, "NEW0");
    EXPECT_EQ(again.Line(39).bytes, "NEW39");
    EXPECT_FALSE(again.ReplacedOnDisk());
  }
}

// A file let go between reads is still watched: written to in place it is
// changed, removed it is changed, and its reads never pass off other bytes.
TEST(ProgramText, AFileLetGoBetweenReadsNoticesChangesInPlace) {
  TempDir dir;
  const std::filesystem::path program = dir / "p.tap";
  WriteBytes(program, "G1 X1.\r\nG1 X2.\r\nG1 X3.\r\n");
  ProgramText::Options options;
  options.readWholeUpTo = 0;
  options.holdOpen = false;
  options.linesPerMark = 1;  // each line read on its own
  ProgramText shown(program, options);
  shown.WaitUntilCounted();
  EXPECT_FALSE(shown.ChangedOnDisk());
  EXPECT_EQ(shown.Line(0).bytes, "G1 X1.");
  {
    std::FILE* f = std::fopen(program.string().c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("G1 X4.\r\n", f);
    std::fclose(f);
  }
  EXPECT_TRUE(shown.ChangedOnDisk());
  EXPECT_FALSE(shown.ReplacedOnDisk());
  EXPECT_EQ(shown.LineCount(), 3u);  // what shows is the file as it was counted
  EXPECT_EQ(shown.Line(1).bytes, "G1 X2.");
  std::filesystem::remove(program);
  EXPECT_TRUE(shown.ChangedOnDisk());
  EXPECT_FALSE(shown.ReplacedOnDisk());
  EXPECT_EQ(shown.Line(1).bytes, "G1 X2.");  // read before: kept
  EXPECT_THROW(shown.Line(2), FileError);
}

TEST(ProgramText, AFileThatCannotBeOpenedIsNamed) {
  TempDir dir;
  try {
    ProgramText text(dir / "missing.tap");
    ADD_FAILURE() << "no FileError";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), dir / "missing.tap");
  }
  std::filesystem::create_directory(dir / "folder.tap");
  EXPECT_THROW(ProgramText(dir / "folder.tap"), FileError);
}

// --- Searching ------------------------------------------------------------

// Every match of `needle`, in order, as (line, column).
std::vector<TextPosition> AllMatches(const std::vector<std::string>& lines, const std::string& needle,
                                     std::size_t shown) {
  std::vector<TextPosition> matches;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t at = lines[i].find(needle); at != std::string::npos; at = lines[i].find(needle, at + 1)) {
      if (at + needle.size() <= shown) matches.push_back({i, at});
    }
  }
  return matches;
}

std::optional<TextPosition> RunSearch(const ProgramText& text, const std::string& needle,
                                      TextSearch::Direction direction, TextPosition from,
                                      std::optional<TextPosition> limit, std::size_t budget) {
  TextSearch search(text, needle, direction, from, limit);
  while (search.Step(budget) == TextSearch::State::Searching) {
  }
  if (search.state() == TextSearch::State::Found) return search.found();
  return std::nullopt;
}

std::string Where(const std::optional<TextPosition>& p) {
  return p ? std::to_string(p->line) + ":" + std::to_string(p->column) : "none";
}

TEST(TextSearch, FindsTheNearestMatchEachWayFromAnyPlace) {
  TempDir dir;
  std::string bytes = MixedProgram(400, 5);
  // Matches back to back, at line starts and ends, and split by terminators.
  bytes += "\r\nG43G43G43\r\nG4\r\n3 G43\nG43\rx";
  WriteBytes(dir / "p.tap", bytes);
  const std::vector<std::string> lines = ReaderLines(dir / "p.tap");
  ProgramText::Options options;
  options.longestShownLine = 350;  // some of the long lines hide a match in their cut
  options.linesPerMark = 3;
  options.readWholeUpTo = 0;
  ProgramText text(dir / "p.tap", options);
  text.WaitUntilCounted();
  std::mt19937 random(9);
  for (const std::string needle : {"G43", "3", "~~", "A", "\xB0"}) {
    const std::vector<TextPosition> matches = AllMatches(lines, needle, options.longestShownLine);
    // The smallest budgets make every match straddle two reads somewhere.
    for (const auto& [budget, places] : {std::pair<std::size_t, int>{1, 8}, {7, 20}, {4096, 60}}) {
      for (int k = 0; k < places; ++k) {
        const auto line = static_cast<std::size_t>(random() % lines.size());
        const TextPosition from{line, random() % (lines[line].size() + 1)};
        SCOPED_TRACE("needle " + needle + " from " + Where(from) + " budget " + std::to_string(budget));
        auto after = std::lower_bound(matches.begin(), matches.end(), from);
        const std::optional<TextPosition> forward =
            after == matches.end() ? std::nullopt : std::optional<TextPosition>(*after);
        EXPECT_EQ(Where(RunSearch(text, needle, TextSearch::Direction::Forward, from, std::nullopt, budget)),
                  Where(forward));
        const std::optional<TextPosition> backward =
            after == matches.begin() ? std::nullopt : std::optional<TextPosition>(*(after - 1));
        EXPECT_EQ(Where(RunSearch(text, needle, TextSearch::Direction::Backward, from, std::nullopt, budget)),
                  Where(backward));
      }
    }
  }
}

TEST(TextSearch, StopsAtItsLimitSoAViewerCanWrapAroundOnce) {
  TempDir dir;
  WriteBytes(dir / "p.tap", "S1000 M3\r\nG1 X1.\r\nS2000 M3\r\nG1 X2.\r\n");
  ProgramText text(dir / "p.tap");
  using D = TextSearch::Direction;
  // From line 2 forward to the end: S2000's line; from the top up to line 2: S1000's.
  EXPECT_EQ(Where(RunSearch(text, "S", D::Forward, {2, 1}, std::nullopt, 64)), "none");
  EXPECT_EQ(Where(RunSearch(text, "S", D::Forward, {0, 0}, TextPosition{2, 1}, 64)), "0:0");
  EXPECT_EQ(Where(RunSearch(text, "S", D::Forward, {0, 1}, TextPosition{2, 0}, 64)), "none");
  EXPECT_EQ(Where(RunSearch(text, "S", D::Backward, {3, 0}, TextPosition{2, 1}, 64)), "none");
  EXPECT_EQ(Where(RunSearch(text, "S", D::Backward, {3, 0}, TextPosition{2, 0}, 64)), "2:0");
  EXPECT_EQ(Where(RunSearch(text, "M3", D::Backward, {2, 7}, std::nullopt, 64)), "2:6");
}

TEST(TextSearch, CaseCountsAndLineBreaksAreRefused) {
  TempDir dir;
  WriteBytes(dir / "p.tap", "g43 z50.\r\nG43 Z50.\r\n");
  ProgramText text(dir / "p.tap");
  EXPECT_EQ(Where(RunSearch(text, "G43", TextSearch::Direction::Forward, {0, 0}, std::nullopt, 64)), "1:0");
  EXPECT_THROW(TextSearch(text, "Z50.\r\nG43", TextSearch::Direction::Forward, {0, 0}), std::invalid_argument);
  EXPECT_THROW(TextSearch(text, "", TextSearch::Direction::Forward, {0, 0}), std::invalid_argument);
}

TEST(TextSearch, WaitsForLinesNotCountedYetAndFindsTheLastLine) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "G1 X" + std::to_string(i) + ".\r\n";
  bytes += "M30";
  WriteBytes(dir / "p.tap", bytes);
  ProgramText::Options slow;
  slow.readBytes = 256;
  slow.countFirst = 0;
  slow.readWholeUpTo = 0;
  ProgramText text(dir / "p.tap", slow);
  EXPECT_EQ(Where(RunSearch(text, "M30", TextSearch::Direction::Forward, {0, 0}, std::nullopt, 1 << 20)), "20000:0");
  EXPECT_EQ(Where(RunSearch(text, "X0.", TextSearch::Direction::Backward, {20000, 3}, std::nullopt, 1 << 20)),
            "0:3");
}

}  // namespace
}  // namespace trelvane

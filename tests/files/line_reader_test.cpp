#include "files/line_reader.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "shop/text_ops.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::TempDir;
using test_support::WriteBytes;

std::vector<std::string> ReadAllLines(const std::filesystem::path& path) {
  LineReader reader(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, ReadsTheLinesAWorkshopFileHolds) {
  TempDir dir;
  WriteBytes(dir / "f.tap", GetParam().bytes);
  EXPECT_EQ(ReadAllLines(dir / "f.tap"), GetParam().lines);
  EXPECT_EQ(CountFileLines(dir / "f.tap"), static_cast<long long>(GetParam().lines.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminators, LineSplitting,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"CrLf", "G1 X1\r\nG1 X2\r\n", {"G1 X1", "G1 X2"}},
        SplitCase{"LastLineUnterminated", "A\r\nB", {"A", "B"}},
        SplitCase{"LoneLf", "A\nB\n", {"A", "B"}},
        SplitCase{"LoneCr", "A\rB\r", {"A", "B"}},
        SplitCase{"Mixed", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        SplitCase{"EmptyLinesInside", "\r\n\r\nA\r\n\r\n", {"", "", "A", ""}},
        SplitCase{"CrCrLf", "A\r\r\nB", {"A", "", "B"}},
        SplitCase{"LfCr", "A\n\rB", {"A", "", "B"}},
        SplitCase{"OnlyTerminator", "\r\n", {""}},
        SplitCase{"EightBitBytes", std::string("\xB0\xFF\x01\t \r\n", 7), {std::string("\xB0\xFF\x01\t ", 5)}}),
    [](const ::testing::TestParamInfo<SplitCase>& tc) { return std::string(tc.param.name); });

// Lines that straddle the reader's buffer, a CR LF split across two reads and
// lines longer than the buffer must come out whole.
TEST(LineReader, LinesAcrossBufferBoundariesComeOutWhole) {
  TempDir dir;
  std::vector<std::string> expected;
  std::string bytes;
  const std::string terminators[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 60000; ++i) {
    std::string line(static_cast<size_t>(i % 23), static_cast<char>('A' + i % 26));
    if (i % 9999 == 0) line.assign(600000, 'X');  // longer than any buffer
    expected.push_back(line);
    bytes += line + terminators[i % 3];
  }
  WriteBytes(dir / "big.tap", bytes);
  EXPECT_EQ(ReadAllLines(dir / "big.tap"), expected);

  // Every split point of a CR LF pair across a 256 KiB read boundary.
  for (size_t prefix : {262142u, 262143u, 262144u, 262145u}) {
    std::string text(prefix, 'a');
    text += "\r\nb\r\n";
    WriteBytes(dir / "edge.tap", text);
    EXPECT_EQ(ReadAllLines(dir / "edge.tap"), (std::vector<std::string>{std::string(prefix, 'a'), "b"}))
        << prefix;
  }
}

// The line rules as written (CR LF, a lone LF and a lone CR each end a line,
// and a last line without a terminator is a line): the one plain version the
// fuzz targets check the reader against too.
std::vector<std::string> SplitByTheRules(const std::string& bytes) { return fuzz::SplitLines(bytes); }

// Text of a few megabytes: short lines with every kind of terminator, runs of
// terminators, a few lines longer than the reader's buffer, and the texts the
// marker passes look for at any place, also across the reader's reads.
std::string MixedText(std::uint32_t variant) {
  auto next = [&variant] { return variant = variant * 1664525u + 1013904223u, variant >> 8; };
  const std::string pieces[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r", "G0 G90", "G0 G9", "S", "X1.5 Y2.", " ", "\xB0"};
  std::string text;
  while (text.size() < 3'000'000) {
    if (next() % 5000 == 0) text.append(300'000 + next() % 1000, 'L');
    text += pieces[next() % std::size(pieces)];
    text.append(next() % 30, 'a');
  }
  return text;
}

TEST(LineReader, SplitsAnyTextAsTheLineRulesSay) {
  TempDir dir;
  for (std::uint32_t variant : {1u, 2u, 3u}) {
    const std::string text = MixedText(variant);
    WriteBytes(dir / "mixed.tap", text);
    const std::vector<std::string> expected = SplitByTheRules(text);
    EXPECT_EQ(ReadAllLines(dir / "mixed.tap"), expected) << "variant " << variant;

    // Watching bytes changes no line, and tells exactly which lines hold one,
    // also lines that run over many blocks and reads. Every scan is tried:
    // the wide one where the processor has it, the SSE2 one every x86-64
    // processor runs, and the plain loop.
    const std::string watched = "SG\xB0";
    for (line_scan::Unit unit : {line_scan::Unit::kWidest, line_scan::Unit::kSse2, line_scan::Unit::kPlain}) {
      const int unitNumber = static_cast<int>(unit);  // named in failure messages
      line_scan::UseUnit(unit);
      EXPECT_EQ(CountFileLines(dir / "mixed.tap"), static_cast<long long>(expected.size()))
          << "variant " << variant << ", unit " << unitNumber;
      LineReader reader(dir / "mixed.tap");
      reader.WatchBytes(watched);
      std::size_t at = 0;
      std::string_view line;
      while (reader.Next(line)) {
        ASSERT_LT(at, expected.size());
        ASSERT_EQ(line, expected[at]) << "variant " << variant << ", line " << at << ", unit " << unitNumber;
        ASSERT_EQ(reader.LineHoldsWatchedByte(), expected[at].find_first_of(watched) != std::string::npos)
            << "variant " << variant << ", line " << at << ", unit " << unitNumber;
        ++at;
      }
      EXPECT_EQ(at, expected.size());
      EXPECT_EQ(ReadAllLines(dir / "mixed.tap"), expected) << "variant " << variant << ", unit " << unitNumber;
    }
    line_scan::UseUnit(line_scan::Unit::kWidest);
  }
}

// NextContaining skips over lines without splitting them; it must hand out
// exactly the lines that Next and a substring test would, also when the two
// are mixed on one reader.
TEST(LineReader, NextContainingGivesTheLinesNextAndContainsGive) {
  TempDir dir;
  const std::string text = MixedText(7);
  WriteBytes(dir / "mixed.tap", text);
  const std::vector<std::string> lines = SplitByTheRules(text);

  for (std::string_view wanted : {"G0 G90", "S", "\xB0" "a", "L", "a\r", "absent"}) {
    std::vector<std::string> expected;
    for (const std::string& line : lines) {
      if (Contains(line, wanted)) expected.push_back(line);
    }
    LineReader reader(dir / "mixed.tap");
    std::vector<std::string> found;
    std::string_view line;
    while (reader.NextContaining(wanted, line)) found.emplace_back(line);
    EXPECT_EQ(found, expected) << "looking for \"" << wanted << "\"";
  }

  // Alternating: one line by Next, then the next line holding "S".
  LineReader reader(dir / "mixed.tap");
  std::size_t at = 0;
  std::string_view line;
  for (int step = 0;; ++step) {
    if (step % 2 == 0) {
      const bool got = reader.Next(line);
      ASSERT_EQ(got, at < lines.size()) << "step " << step;
      if (!got) break;
      ASSERT_EQ(line, lines[at]) << "step " << step;
      ++at;
    } else {
      while (at < lines.size() && !Contains(lines[at], "S")) ++at;
      const bool got = reader.NextContaining("S", line);
      ASSERT_EQ(got, at < lines.size()) << "step " << step;
      if (!got) break;
      ASSERT_EQ(line, lines[at]) << "step " << step;
      ++at;
    }
  }
}

// NextPlainRun hands out the lines ahead that hold no watched byte and end
// in CR LF as the bytes they stand in; Next takes every other line. Mixed,
// the two give every line once, whatever the terminators and wherever the
// reads end, and on a program of CR LF lines the runs carry nearly all.
struct PlainRunCase {
  const char* name;
  std::string text;
  std::string watched;
};

void PrintTo(const PlainRunCase& c, std::ostream* os) { *os << c.name; }

std::string CrLfProgram(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "X" + std::to_string(i % 1000) + ". Y" + std::to_string(i % 997) + ".";
    if (i % 301 == 0) text += " F1200";
    if (i % 777 == 0) text = text + "\r\nG1 Z-" + std::to_string(i % 7) + ".";
    text += "\r\n";
  }
  return text;
}

class PlainRuns : public ::testing::TestWithParam<PlainRunCase> {};

TEST_P(PlainRuns, TogetherWithNextGiveEveryLineOnce) {
  const PlainRunCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir / "f.tap", c.text);
  const std::vector<std::string> expected = SplitByTheRules(c.text);
  LineReader reader(dir / "f.tap");
  if (!c.watched.empty()) reader.WatchBytes(c.watched);
  std::size_t at = 0;
  std::size_t inRuns = 0;
  std::string_view run;
  std::string_view line;
  for (;;) {
    const std::size_t lines = reader.NextPlainRun(run);
    std::string joined;
    for (std::size_t k = 0; k < lines; ++k) {
      ASSERT_LT(at + k, expected.size());
      EXPECT_EQ(expected[at + k].find_first_of(c.watched), std::string::npos) << "line " << at + k;
      joined += expected[at + k] + "\r\n";
    }
    ASSERT_EQ(run, joined) << "at line " << at;
    at += lines;
    inRuns += lines;
    EXPECT_EQ(reader.linesRead(), at);
    if (!reader.Next(line)) break;
    ASSERT_LT(at, expected.size());
    ASSERT_EQ(line, expected[at]) << "line " << at;
    ++at;
  }
  EXPECT_EQ(at, expected.size());
  EXPECT_EQ(reader.position(), c.text.size());
  // A line a run could have taken goes to Next only where a read ends in it.
  std::size_t couldRun = 0;
  std::size_t from = 0;
  for (const std::string& l : expected) {
    from += l.size();
    const bool crLf = c.text.compare(from, 2, "\r\n") == 0;
    if (crLf && l.find_first_of(c.watched) == std::string::npos) ++couldRun;
    from += crLf ? 2 : (from < c.text.size() ? 1 : 0);
  }
  EXPECT_LE(inRuns, couldRun);
  EXPECT_GE(inRuns + 3 * (c.text.size() / LineReader::kBlockSize + 1), couldRun);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlainRuns,
    ::testing::Values(PlainRunCase{"CrLfProgramWatched", CrLfProgram(2'000'000), "GFMS"},
                      PlainRunCase{"CrLfProgramUnwatched", CrLfProgram(700'000), ""},
                      PlainRunCase{"MixedTerminatorsWatched", MixedText(11), "SG\xB0"},
                      PlainRunCase{"MixedTerminatorsUnwatched", MixedText(12), ""},
                      // A CR LF cut by the end of the first read, and a last line without one.
                      PlainRunCase{"CrLfAcrossTheRead", std::string(LineReader::kBlockSize - 1, 'a') + "\r\nb\r\nc", ""},
                      PlainRunCase{"OnlyLoneTerminators", "A\nB\rC\n\rD", ""},
                      PlainRunCase{"Empty", "", "S"}),
    [](const ::testing::TestParamInfo<PlainRunCase>& tc) { return std::string(tc.param.name); });

TEST(LineReader, RefusesWhatIsNotARegularFileAndNamesIt) {
  TempDir dir;
  try {
    LineReader reader(dir / "missing.tap");
    FAIL() << "opened a missing file";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.tap"), std::string::npos);
    EXPECT_EQ(error.reason(), "No such file or directory");
  }
  std::filesystem::create_directory(dir / "folder.tap");
  EXPECT_THROW(LineReader(dir / "folder.tap"), FileError);
#ifdef _WIN32
  EXPECT_THROW(LineReader("NUL"), FileError);  // a device, not a file
#else
  ASSERT_EQ(::mkfifo((dir / "fifo.tap").c_str(), 0600), 0);
  EXPECT_THROW(LineReader(dir / "fifo.tap"), FileError);  // must not block
#endif
}

}  // namespace
}  // namespace trelvane

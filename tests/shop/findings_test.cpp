// What a run holds and says of its findings: a finding quotes a short piece
// of its block however long the block is, a run keeps a bounded list and
// counts the rest, and its closing message and Show Details say how many
// findings they leave out.

#include "shop/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

// A program named NAME with `count` findings, the first ProgramFindings::kMaxKept kept.
ProgramFindings ProgramWith(const std::string& name, std::uint64_t count) {
  ProgramFindings program;
  program.entryName = name;
  program.path = "/work/" + name;
  // Each finding sits on its own line number, from 1 to count, so only ProgramFindings' own bound
  // limits how many Add keeps.
  for (std::uint64_t line = 1; line <= count; ++line) {
    program.Add(MakeFinding(FindingKind::kSpindleCut, line, line, "( S1 )", "("));
  }
  return program;
}

// One block is quoted as both its input and its written text. An expectedBytes of 0 means the
// quote holds the whole block.
struct QuoteCase {
  const char* name;
  std::string block;
  std::string expectedText;    // what the finding holds of the block
  std::uint64_t expectedBytes;  // the whole size it records, 0 when it holds it all
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class FindingQuotes : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(FindingQuotes, HoldAShortPieceOfALongBlockAndItsSize) {
  const QuoteCase& c = GetParam();
  // Passing the same block twice means the input and written quotes, and both recorded sizes, must
  // all match the one expectation.
  const Finding finding = MakeFinding(FindingKind::kSpindleCut, 7, 9, c.block, c.block);
  EXPECT_EQ(finding.inputText, c.expectedText);
  EXPECT_EQ(finding.written, c.expectedText);
  EXPECT_EQ(finding.inputBytes, c.expectedBytes);
  EXPECT_EQ(finding.writtenBytes, c.expectedBytes);
  EXPECT_LE(finding.inputText.size(), kMaxQuotedBytes);
  const std::string text = FindingText(finding);
  // The whole message stays within two quotes plus 200 bytes of wording, even for the 4 MiB block.
  EXPECT_LE(text.size(), 2 * kMaxQuotedBytes + 200) << text;
  if (c.expectedBytes != 0) {
    // A cut quote is followed by "..." and the whole size, for example "...\" (4194304 bytes in
    // all)" for kLongComment.
    EXPECT_NE(text.find("\"" + c.expectedText + "...\" (" + std::to_string(c.expectedBytes) + " bytes in all)"),
              std::string::npos)
        << text;
  } else {
    EXPECT_NE(text.find("\"" + c.block + "\""), std::string::npos) << text;
  }
}

// This is 3 + (4194304 - 5) + 2 = 4194304 bytes, exactly 4 MiB.
const std::string kLongComment = "( S" + std::string(4 * 1024 * 1024 - 5, 'X') + " )";
// "é" is two bytes in UTF-8; the 80th and 81st bytes of this block are one.
const std::string kAccentAtTheCut = std::string(79, 'A') + "\xC3\xA9" + std::string(20, 'B');

// In the last case the quote stops before the two-byte character rather than keeping its first
// byte. It holds 79 bytes and records all 79 + 2 + 20 = 101.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindingQuotes,
    ::testing::Values(
        QuoteCase{"ShortBlockWhole", "S12000 M3", "S12000 M3", 0},
        QuoteCase{"BlockOfExactlyTheBoundWhole", std::string(kMaxQuotedBytes, 'S'),
                  std::string(kMaxQuotedBytes, 'S'), 0},
        QuoteCase{"FourMebibyteCommentCut", kLongComment, kLongComment.substr(0, kMaxQuotedBytes),
                  kLongComment.size()},
        QuoteCase{"CutNeverSplitsAUtf8Character", kAccentAtTheCut, std::string(79, 'A'), kAccentAtTheCut.size()}),
    [](const ::testing::TestParamInfo<QuoteCase>& tc) { return std::string(tc.param.name); });

TEST(FindingQuotes, ABlockWrittenTwiceIsToldApartFromOneCutShorterBeyondTheQuote) {
  // Both quotes hold the same first bytes; only the whole sizes differ.
  const std::string block = std::string(200, 'X') + " S1000";
  const Finding same = MakeFinding(FindingKind::kWrittenTwice, 1, 1, block, block);
  // The written block is 8 bytes shorter: 198 bytes against 206. The message must then quote both,
  // with the "(first as" wording.
  const Finding cut = MakeFinding(FindingKind::kWrittenTwice, 1, 1, block, block.substr(0, block.size() - 8));
  EXPECT_NE(FindingText(same).find("is written twice: its move runs twice"), std::string::npos);
  EXPECT_NE(FindingText(cut).find("(first as \""), std::string::npos) << FindingText(cut);
}

// Programs with the number of findings each has, and what the run keeps.
struct BatchCase {
  const char* name;
  std::vector<std::uint64_t> findingsPerProgram;
  // A program with no findings is not listed, so the case {2, 0, 3} expects {2, 3}.
  std::vector<std::size_t> expectedKeptPerListed;  // one per listed program
  std::uint64_t expectedUnlistedPrograms;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchBounds : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchBounds, KeepAtMostTheBoundAndCountTheRest) {
  const BatchCase& c = GetParam();
  BatchFindings batch;
  std::uint64_t total = 0;
  std::uint64_t programs = 0;
  for (std::size_t i = 0; i < c.findingsPerProgram.size(); ++i) {
    batch.Add(ProgramWith("P" + std::to_string(i) + ".tap", c.findingsPerProgram[i]));
    total += c.findingsPerProgram[i];
    // Only programs with at least one finding count toward programs().
    programs += c.findingsPerProgram[i] != 0 ? 1 : 0;
  }
  std::vector<std::size_t> kept;
  std::uint64_t keptInAll = 0;
  for (const ProgramFindings& program : batch.listed()) {
    kept.push_back(program.kept.size());
    keptInAll += program.kept.size();
  }
  EXPECT_EQ(kept, c.expectedKeptPerListed);
  EXPECT_LE(keptInAll, BatchFindings::kMaxKept);
  EXPECT_EQ(batch.kept(), keptInAll);
  EXPECT_EQ(batch.total(), total);
  EXPECT_EQ(batch.programs(), programs);
  // Everything added but not kept counts as not kept, whether it was cut from a listed program or
  // belongs to an unlisted one.
  EXPECT_EQ(batch.notKept(), total - keptInAll);
  EXPECT_EQ(batch.unlistedPrograms(), c.expectedUnlistedPrograms);
}

constexpr std::size_t kPerProgram = ProgramFindings::kMaxKept;
static_assert(BatchFindings::kMaxKept == 5 * kPerProgram, "the cases below count on five full programs");

// In the third case, four full programs and the 150 leave room for only 50 of the 80. The 7 that
// follows is unlisted, so one program is unlisted. In the last case, five programs fill the batch
// and the other 35 are only counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchBounds,
    ::testing::Values(
        BatchCase{"AFewProgramsAllListed", {2, 0, 3}, {2, 3}, 0},
        BatchCase{"AProgramCutToItsOwnBound", {500}, {kPerProgram}, 0},
        BatchCase{"TheProgramThatReachesTheBoundKeepsWhatFits",
                  {500, 500, 500, 500, 150, 80, 7}, {kPerProgram, kPerProgram, kPerProgram, kPerProgram, 150, 50}, 1},
        BatchCase{"LaterProgramsAreOnlyCounted",
                  std::vector<std::uint64_t>(40, 500), std::vector<std::size_t>(5, kPerProgram), 35}),
    [](const ::testing::TestParamInfo<BatchCase>& tc) { return std::string(tc.param.name); });

TEST(BatchFindings, ProgramsReleasedOnceShownStillTakeTheirRoom) {
  BatchFindings batch;
  for (int i = 0; i < 7; ++i) {
    const ProgramFindings* listed = batch.Add(ProgramWith("P.tap", 300));
    // Add returns null once the batch bound is reached: only the first five programs fit, at a
    // program's bound each.
    EXPECT_EQ(listed != nullptr, i < 5) << i;
    // Releasing empties the list but not the count kept. With the per-program bound of 200 seen in
    // the next tests, five programs fill the 1000, and the last two bring 2 × 300 = 600 unlisted
    // findings.
    batch.ReleaseListed();
    EXPECT_TRUE(batch.listed().empty());
  }
  EXPECT_EQ(batch.kept(), BatchFindings::kMaxKept);
  EXPECT_EQ(batch.total(), 7u * 300);
  EXPECT_EQ(batch.unlistedPrograms(), 2u);
  EXPECT_EQ(batch.unlistedFindings(), 600u);
}

TEST(FindingsSummary, AFewProgramsAreEachNamedWithNothingLeftOut) {
  BatchFindings batch;
  batch.Add(ProgramWith("A.tap", 2));
  batch.Add(ProgramWith("B.tap", 1));
  std::string message = "Successfully Convert";
  AppendFindingsSummary(message, batch);
  // A single finding is written "1 finding", and nothing is said of left-out findings when all are
  // kept.
  EXPECT_EQ(message,
            "Successfully Convert\n\nCheck before running: the conversion rules misfired on blocks of these "
            "programs:\nA.tap: 2 findings\nB.tap: 1 finding");
  const std::string report = FindingsReport(batch);
  EXPECT_EQ(report.find("not listed"), std::string::npos) << report;
  EXPECT_EQ(report.find("not shown"), std::string::npos) << report;
}

TEST(FindingsSummary, ABigRunNamesAFewProgramsAndSaysHowManyFindingsAreLeftOut) {
  BatchFindings batch;
  // 100 programs × 500 gives 50000 findings. The 1000 kept come from P0 to P4, so 95 × 500 = 47500
  // are unlisted and 50000 - 1000 = 49000 are left out.
  for (int i = 0; i < 100; ++i) batch.Add(ProgramWith("P" + std::to_string(i) + ".tap", 500));
  std::string message = "Successfully Convert";
  AppendFindingsSummary(message, batch);
  EXPECT_EQ(message.rfind("Successfully Convert\n\n", 0), 0u) << message;
  EXPECT_NE(message.find("\nP4.tap: 500 findings"), std::string::npos) << message;
  EXPECT_EQ(message.find("\nP5.tap:"), std::string::npos) << "only the listed programs are named: " << message;
  EXPECT_NE(message.find("\n... and 95 more programs with 47500 findings"), std::string::npos) << message;
  EXPECT_NE(message.find("\nShow Details lists 1000 of the 50000 findings; 49000 are left out"), std::string::npos)
      << message;

  const std::string report = FindingsReport(batch);
  std::size_t lines = 1;
  for (char c : report) lines += c == '\n' ? 1 : 0;
  // That is 1000 finding lines, five lines for the five cut programs, and the closing line.
  EXPECT_LE(lines, BatchFindings::kMaxKept + 6) << "a line per listed finding, per cut program, and the last";
  // P4 keeps 200 of its 500 findings, so 300 are not listed.
  EXPECT_NE(report.find("\nP4.tap: 300 findings more not listed\n"), std::string::npos);
  const std::string last = report.substr(report.rfind('\n') + 1);
  EXPECT_EQ(last, "... and 47500 more findings in 95 more programs not shown (at most 1000 findings are shown)");
}

TEST(FindingsSummary, NamesAtMostTheBoundOfProgramsEvenWhenMoreAreListed) {
  BatchFindings batch;
  // All 30 findings fit within the batch's kept bound, yet the message names only kMaxNamed
  // programs. The "10 more" expected below means 20 are named.
  for (int i = 0; i < 30; ++i) batch.Add(ProgramWith("P" + std::to_string(i) + ".tap", 1));
  std::string message;
  AppendFindingsSummary(message, batch);
  std::size_t named = 0;
  for (std::size_t at = message.find(": 1 finding"); at != std::string::npos; at = message.find(": 1 finding", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, BatchFindings::kMaxNamed) << message;
  EXPECT_NE(message.find("\n... and 10 more programs with 10 findings"), std::string::npos) << message;
  // Nothing is left out, because every one of the 30 findings fits in Show Details.
  EXPECT_EQ(message.find("left out"), std::string::npos) << "Show Details holds them all: " << message;
}

}  // namespace
}  // namespace trelvane

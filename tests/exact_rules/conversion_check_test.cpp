// The checks of a conversion: every kind of misfire is found, at the right
// line, on a program of another shape, and a program of the workshop's own
// shape gives none. The checks never change what is written.

#include "exact_rules/conversion_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shop/spindle_block.h"
#include "conversion/conversion.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using test_support::WriteLines;
using Lines = std::vector<std::string>;
using Kind = FindingKind;

// Short names for the three formats the cases convert with.
constexpr auto Kavrel = ControllerFormat::Kavrel;
constexpr auto Fanuc = ControllerFormat::Fanuc;
constexpr auto Siemens = ControllerFormat::Siemens;

// The workshop's own shape: what the rules were made for.
const Lines kWorkshopProgram = {"%", ":0001", "G40 G17 G80 G49", "T1 M6", "G0 G90 Z50.", "S1000 M3",
                                "G43 Z50. H1", "G1 Z-1. F100", "X10. Y5.", "G91 G28 Z0", "M30", "%"};

// Templates whose markers stand first in the header, so a header line's
// number is easy to tell: the tool-length lines come first, then the spindle lines.
class CheckTest : public ::testing::Test {
 protected:
  // Writes both templates of four formats before each test; the footers are identical, so only the
  // headers differ between formats.
  void SetUp() override {
    WriteLines(dir / "kavrel.h", {"G43 H1 Z", "O0001"});
    WriteLines(dir / "fanuc.h", {"G43 Z H01", "M03 S"});
    WriteLines(dir / "mitsubishi.h", {"G43 Z H01", "M03 S"});
    WriteLines(dir / "siemens.h", {"M10", "M03 S"});
    for (const char* footer : {"kavrel.f", "fanuc.f", "mitsubishi.f", "siemens.f"}) {
      WriteLines(dir / footer, {"M30", "%"});
    }
  }

  // Writes the program as P.tap and converts it with input and output both in the test's folder,
  // so the written program lands beside it (as P.ncd, which the later tests read).
  RunResult Convert(ControllerFormat format, const Lines& program,
                    FindingPolicy policy = FindingPolicy::kReport, bool checkOnly = false) {
    WriteLines(dir / "P.tap", program);
    ConversionSettings settings{format, "", dir.path(), dir.path(), policy, checkOnly};
    return ConvertPrograms({{dir / "P.tap", "P.tap"}}, settings, NoWindow());
  }

  // Expects the run to have no failure and returns the kept findings of the first program listed,
  // or none when no program had a finding.
  std::vector<Finding> FindingsOf(ControllerFormat format, const Lines& program) {
    RunResult result = Convert(format, program);
    EXPECT_TRUE(result.failures.empty());
    return result.findings.empty() ? std::vector<Finding>() : result.findings.listed()[0].kept;
  }

  TempDir dir;
};

// Every format must convert the workshop's shape with no finding and with the plain completion
// message.
TEST_F(CheckTest, TheWorkshopsOwnShapeGivesNoFindingInAnyFormat) {
  for (ControllerFormat format : kAllFormats) {
    RunResult result = Convert(format, kWorkshopProgram);
    EXPECT_TRUE(result.ok()) << Caption(format);
    EXPECT_TRUE(result.findings.empty()) << Caption(format) << ": " << FindingsReport(result.findings);
    EXPECT_EQ(CompletionMessage(result), "Successfully Convert");
  }
}

// One program of another shape per kind: the kinds found, each at its input
// line, and what the rule wrote.
struct KindCase {
  const char* name;
  ControllerFormat format;
  Lines program;
  std::vector<std::pair<Kind, std::uint64_t>> expected;  // kind and input line, in line order
  // Compared only when there is a finding; an empty string also covers a rule that wrote nothing.
  std::string firstWritten;                               // what the rule wrote for the first finding
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class CheckKinds : public CheckTest, public ::testing::WithParamInterface<KindCase> {};

// Kinds and lines are compared in order as pairs. For the first finding the test also checks what
// the rule wrote, that the quoted input is the very program line, and that its text for the user
// is not empty.
TEST_P(CheckKinds, FindsEachMisfireAtItsLine) {
  const KindCase& c = GetParam();
  const std::vector<Finding> findings = FindingsOf(c.format, c.program);
  std::vector<std::pair<Kind, std::uint64_t>> found;
  for (const Finding& f : findings) found.emplace_back(f.kind, f.inputLine);
  EXPECT_EQ(found, c.expected);
  if (!findings.empty()) {
    EXPECT_EQ(findings[0].written, c.firstWritten);
    if (findings[0].inputLine != 0) {
      // inputLine counts from 1, hence the minus one.
      EXPECT_EQ(findings[0].inputText, c.program[findings[0].inputLine - 1]);
    }
    EXPECT_FALSE(FindingText(findings[0]).empty());
  }
}

// The expected lists are the whole set of findings; a case with an empty list asserts that its
// shape gives none. A block can give two kinds at one line, as a spindle line that is also cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckKinds,
    ::testing::Values(
        // The program writes "G00 G90": no tool-length line, and its own G43 goes.
        KindCase{"NoToolLengthLineWhileTheProgramsG43IsRewritten", Fanuc,
                 {"T1 M6", "G00 G90 Z50.", "S1000 M3", "G43 Z50. H1", "G1 X1. F100", "M30"},
                 {{Kind::kNoToolLengthLine, 4}},
                 "G0 Z50. "},
        KindCase{"NoToolLengthLineAtAll", Siemens, {"S1000 M3", "G1 X1. F100", "M30"}, {{Kind::kNoToolLengthLine, 0}}, ""},
        KindCase{"ToolLengthHeightIsNotAPlainNumber", Fanuc,
                 {"G0 G90 Z50.", "G0 G90 X0. Y0.", "G0 G90 Z25", "S1000 M3", "M30"},
                 {{Kind::kToolLengthValue, 2}, {Kind::kToolLengthValue, 3}},
                 "G43 Z0. Y0.0 H01"},
        KindCase{"KavrelToolLengthHeight", Kavrel, {"N10 G0 G90 Z50.", "M30"}, {{Kind::kToolLengthValue, 1}},
                 "G43 H1 Z90 Z50.0"},
        KindCase{"SpindleLineFromACommentAndAFiveDigitSpeed", Fanuc,
                 {"( HAAS )", "G0 G90 Z50.", "S12000 M3", "N60 S1500 M03 ", "M30"},
                 {{Kind::kSpindleLine, 1}, {Kind::kSpindleLine, 3}, {Kind::kSpindleCut, 3},
                  {Kind::kSpindleLine, 4}, {Kind::kSpindleCut, 4}},
                 "M03 S HAA"},
        // Modify replaces this word cleanly (shop/spindle_block.h); the header takes "S800" for four digits.
        KindCase{"ThreeDigitSpeedAfterAMoveWord", Fanuc, {"G0 G90 Z50.", "G0 S800 M3", "M30"},
                 {{Kind::kSpindleLine, 2}, {Kind::kSpindleCut, 2}}, "M03 SS800"},
        KindCase{"MoveLeftOutWithADropPattern", Kavrel,
                 {"G0 G90 Z50.", "G1 X10. ( FINISH )", "G1 X5. M3", "( S1 X2 )", "G0 G90 Z5. X1.", "M30"},
                 {{Kind::kDroppedMove, 2}, {Kind::kDroppedMove, 3}, {Kind::kToolLengthValue, 5},
                  {Kind::kDroppedMove, 5}},
                 ""},
        KindCase{"SpindleCutLeavesAnOpenComment", Siemens,
                 {"G0 G90 Z50.", "( TOOL 1 SPOT DRILL S1200 )", "M30"},
                 {{Kind::kSpindleLine, 2}, {Kind::kSpindleCut, 2}},
                 "M03 SS120"},
        KindCase{"FanucMoveWithSpeedIsCutThenWrittenWhole", Fanuc, {"G0 G90 Z50.", "G1 X10. Y5. S500", "M30"},
                 {{Kind::kSpindleLine, 2}, {Kind::kWrittenTwice, 2}},
                 "M03 S5. S"},
        KindCase{"KavrelMoveWithSpeedIsWrittenTwice", Kavrel, {"G0 G90 Z50.", "G0 X0. Y0. S1000", "M30"},
                 {{Kind::kWrittenTwice, 2}},
                 "G0 X0. Y0. S1000"},
        KindCase{"LaterToolsG43BecomesAPlainMove", Fanuc,
                 {"T1 M6", "G0 G90 Z50.", "S1000 M3", "G43 Z50. H1", "G1 X1.", "T2 M6", "S2000 M3",
                  "G43 Z40. H2", "G1 X2.", "M30"},
                 {{Kind::kLaterToolLength, 8}},
                 "G0 Z40. "},
        KindCase{"SameToolG43AgainIsNoFinding", Fanuc,
                 {"G0 G90 Z50.", "S1000 M3", "G43 Z50. H1", "G49 H0", "G43 Z50. H1", "M30"}, {}, ""},
        // No block holds an "S": the header gets no spindle line, yet the
        // program starts the spindle (the "M3" block itself is left out).
        KindCase{"SpindleStartedWithoutASpeed", Fanuc, {"G0 G90 Z50.", "G1 X1. F100", "M3", "G1 X2.", "M30"},
                 {{Kind::kNoSpindleLine, 3}},
                 ""},
        KindCase{"SpindleStartedCounterClockwiseWithoutASpeed", Siemens,
                 {"G0 G90 Z50.", "N20 M04", "G1 X1. F100", "M3", "M30"},
                 {{Kind::kNoSpindleLine, 2}},
                 ""},
        KindCase{"NoSpindleStartWithoutASpeedIsNoFinding", Fanuc,
                 {"G0 G90 Z50.", "(M3 LATER)", "M5", "G1 X1. F100", "M30", "M300", "M30"}, {}, ""},
        KindCase{"KavrelHasNoSpindleLineToMiss", Kavrel, {"G0 G90 Z50.", "M3", "G1 X1. F100", "M30"}, {}, ""}),
    [](const ::testing::TestParamInfo<KindCase>& tc) { return std::string(tc.param.name); });

// A header template without a spindle marker has no spindle line to miss.
TEST_F(CheckTest, NoSpindleLineIsOnlyFoundWhereTheTemplateHasASpindleMarker) {
  // The same program gives one finding with the spindle marker in the header, and none once the
  // header is rewritten with its tool-length line only. The rewrite stays within this test,
  // because SetUp writes the templates again for each test.
  const Lines program = {"G0 G90 Z50.", "M03", "G1 X1. F100", "M30"};
  EXPECT_EQ(FindingsOf(Fanuc, program).size(), 1u);
  WriteLines(dir / "fanuc.h", {"G43 Z H01"});
  EXPECT_TRUE(FindingsOf(Fanuc, program).empty());
}

// M3 and M4 count with at most one leading zero, after other words or right after a number as in
// "X1.M4". Longer or decimal numbers (M30, M300, M003, M3.5), other codes, lower case, words
// inside parentheses and the empty block do not.
TEST(HasSpindleStartWord, FindsM3AndM4WordsOutsideComments) {
  struct Block {
    const char* text;
    bool startsSpindle;
  };
  for (const Block& b : {Block{"M3", true}, Block{"M03", true}, Block{"M4", true}, Block{"M04", true},
                         Block{"G97 S1000 M3", true}, Block{"N10 M03 (ON)", true}, Block{"X1.M4", true},
                         Block{"M30", false}, Block{"M300", false}, Block{"M3.5", false}, Block{"M5", false},
                         Block{"M003", false}, Block{"M6", false}, Block{"(M3)", false},
                         Block{"( SPINDLE M4 )", false}, Block{"m3", false}, Block{"", false}}) {
    // Streaming the block names which one disagrees.
    EXPECT_EQ(HasSpindleStartWord(b.text), b.startsSpindle) << b.text;
  }
}

TEST_F(CheckTest, HeaderFindingsNameTheOutputLineTheRuleWrote) {
  // fanuc.h: "G43 Z H01" then "M03 S"; two G0 G90 blocks give output lines 1
  // and 2, the spindle lines follow.
  const std::vector<Finding> findings = FindingsOf(Fanuc, {"G0 G90 Z50.", "G0 G90 X1.", "S1000 M3", "(S1 X2)", "M30"});
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].kind, Kind::kToolLengthValue);
  EXPECT_EQ(findings[0].outputLine, 2u);
  EXPECT_EQ(findings[1].kind, Kind::kSpindleLine);
  EXPECT_EQ(findings[1].outputLine, 4u);
  const std::string written = ReadBytes(dir / "P.ncd");
  EXPECT_NE(written.find(CrLf({"G43 Z50.0 H01", "G43 Z1.0 H01", "M03 S1000", "M03 S(S1 "})), std::string::npos)
      << written;
}

// Uses the settings' four fields alone, so policy and check-only keep their defaults; the whole
// written file must equal the rules applied by hand, so any byte a check changed would show.
TEST_F(CheckTest, FindingsChangeNoByteOfTheProgram) {
  const Lines program = {"( HAAS )", "G00 G90 Z50.", "S12000 M3", "G43 Z50. H1", "G1 X10. Y5. S500", "M30"};
  WriteLines(dir / "Q.tap", program);
  ConvertPrograms({{dir / "Q.tap", "Q.tap"}}, {Fanuc, "", dir.path(), dir.path()}, NoWindow());
  // The rules applied by hand: header, body, footer.
  EXPECT_EQ(ReadBytes(dir / "Q.ncd"),
            CrLf({"M03 S HAA", "M03 S2000", "M03 S5. S", "", "G00 G90 Z50.", "S", "G0 Z50. ", "G1 X10. ",
                  "G1 X10. Y5. S500", "M30", "%"}));
}

TEST_F(CheckTest, AProgramFullOfMisfiresKeepsABoundedList) {
  // Each comment holding an S gives two findings, a spindle line and a spindle cut, and the
  // missing G0 G90 line gives one more: 2 * (kMaxKept + 50) + 1 in all, of which only kMaxKept are
  // kept and the report says more were not listed.
  Lines program(ProgramFindings::kMaxKept + 50, "( COMMENT WITH S IN IT )");
  program.push_back("M30");
  RunResult result = Convert(Fanuc, program);
  ASSERT_EQ(result.findings.listed().size(), 1u);
  EXPECT_EQ(result.findings.listed()[0].kept.size(), ProgramFindings::kMaxKept);
  EXPECT_EQ(result.findings.listed()[0].total, 2 * (ProgramFindings::kMaxKept + 50) + 1);  // and no G0 G90
  EXPECT_NE(FindingsReport(result.findings).find("more not listed"), std::string::npos);
}

TEST_F(CheckTest, AFindingOnAHugeBlockQuotesOnlyItsStart) {
  // A setup sheet written into one comment of a mebibyte: a spindle line and a
  // spindle cut, each quoting the block's first bytes and its size.
  const std::string sheet = "( SETUP SHEET S" + std::string(1024 * 1024, 'X') + " )";
  const std::vector<Finding> findings = FindingsOf(Fanuc, {"G0 G90 Z50.", sheet, sheet, "M30"});
  // Two findings for each of the two sheet blocks.
  ASSERT_EQ(findings.size(), 4u);
  for (const Finding& finding : findings) {
    EXPECT_LE(finding.inputText.size(), kMaxQuotedBytes);
    EXPECT_LE(finding.written.size(), kMaxQuotedBytes);
    // Only the block's first kMaxQuotedBytes bytes are quoted, while inputBytes holds its full
    // size, so the text can say how many bytes there were in all.
    EXPECT_EQ(finding.inputText, sheet.substr(0, kMaxQuotedBytes));
    EXPECT_EQ(finding.inputBytes, sheet.size());
    EXPECT_NE(FindingText(finding).find(" bytes in all)"), std::string::npos);
  }
  EXPECT_EQ(findings[1].written, sheet.substr(0, kMaxQuotedBytes)) << "the cut block";
  // The cut block is expected to be 8 bytes shorter than the sheet, and its quote is still the
  // sheet's first bytes.
  EXPECT_EQ(findings[1].writtenBytes, sheet.size() - 8);
  // A size of 0 marks written text that is held whole.
  EXPECT_EQ(findings[0].writtenBytes, 0u) << "the spindle line is short and held whole";
}

// Records what the run does, in order: each program it starts and each
// program's findings it hands over.
class RecordingObserver : public RunWindow, public FindingsObserver {
 public:
  // The run may set the status more than once for one program; only a new, non-empty name records
  // a start, so each program appears once.
  void SetStatus(const std::string& entryName) override {
    if (!entryName.empty() && (events.empty() || events.back() != "start " + entryName)) {
      events.push_back("start " + entryName);
    }
  }
  // Takes the program's findings and records only the entry's name and total count.
  void ProgramChecked(ProgramFindings program) override {
    events.push_back("findings " + program.entryName + " " + std::to_string(program.total));
  }
  std::vector<std::string> events;
};

// A and C each give two findings and B none. The events must show each program's findings right
// after its start and before the next program starts, B giving no findings event. The result then
// holds none under either policy, and under refusal the two programs with findings fail.
TEST_F(CheckTest, EachProgramsFindingsAreHandedOverAsItFinishesAndNotHeld) {
  WriteLines(dir / "A.tap", {"G0 G90 Z50.", "S12000 M3", "M30"});
  WriteLines(dir / "B.tap", kWorkshopProgram);
  WriteLines(dir / "C.tap", {"G0 G90 Z50.", "( S1 )", "( S2 )", "M30"});
  for (FindingPolicy policy : {FindingPolicy::kReport, FindingPolicy::kRefuse}) {
    RecordingObserver observer;
    ConversionSettings settings{Fanuc, "", dir.path(), dir.path(), policy, false};
    const RunResult result = ConvertPrograms({{dir / "A.tap", "A.tap"}, {dir / "B.tap", "B.tap"}, {dir / "C.tap", "C.tap"}},
                                             settings, observer, CancelToken::Never(), &observer);
    EXPECT_EQ(observer.events, (Lines{"start A.tap", "findings A.tap 2", "start B.tap", "start C.tap",
                                      "findings C.tap 2"}));
    EXPECT_TRUE(result.findings.empty()) << "the observer took them";
    EXPECT_EQ(result.failures.size(), policy == FindingPolicy::kRefuse ? 2u : 0u);
  }
}

// The first line stays the plain completion message; after a blank line come the note and each
// program with findings and its count.
TEST_F(CheckTest, TheClosingMessageKeepsItsFirstLineAndCountsFindingsPerProgram) {
  RunResult result = Convert(Fanuc, {"G0 G90 Z50.", "S12000 M3", "M30"});
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(CompletionMessage(result),
            "Successfully Convert\n\nCheck before running: the conversion rules misfired on blocks of this "
            "program:\nP.tap: 2 findings");
}

// Under refusal the program with findings fails with its count in the reason, its findings are
// still recorded, and the P.ncd already there keeps every byte. A program without findings still
// replaces it.
TEST_F(CheckTest, RefusingPolicyKeepsTheOldOutputAndFailsTheProgram) {
  WriteBytes(dir / "P.ncd", "old\r\n");
  RunResult result = Convert(Fanuc, {"G0 G90 Z50.", "S12000 M3", "M30"}, FindingPolicy::kRefuse);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].reason.find("2 findings"), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(result.findings.programs(), 1u);
  EXPECT_EQ(ReadBytes(dir / "P.ncd"), "old\r\n");
  // A clean program is written as usual.
  EXPECT_TRUE(Convert(Fanuc, kWorkshopProgram, FindingPolicy::kRefuse).ok());
  EXPECT_NE(ReadBytes(dir / "P.ncd"), "old\r\n");
}

// Check-only: the run succeeds and records the program's findings, but no file with ".ncd" in its
// name appears in the folder.
TEST_F(CheckTest, CheckOnlyWritesNothing) {
  RunResult result = Convert(Fanuc, {"G0 G90 X0.", "S1000 M3"}, FindingPolicy::kReport, true);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.findings.programs(), 1u);
  for (const std::string& name : FileNames(dir.path())) EXPECT_EQ(name.find(".ncd"), std::string::npos) << name;
}

// Each pattern and the height are replaced by as many spaces as they had characters, so columns
// stay: "G0 G90 Z50. " is 12 characters and becomes 12 spaces before "X1."; text in parentheses is
// left as it is.
TEST(WithoutDropPatterns, BlanksThePatternsAndTheHeightButNotComments) {
  EXPECT_EQ(WithoutDropPatterns("G0 G90 Z50. X1."), "            X1.");
  EXPECT_EQ(WithoutDropPatterns("G91 G28 X0 Y0 Z0"), std::string(16, ' '));
  EXPECT_EQ(WithoutDropPatterns("( X1 )"), "( X1 )");
}

}  // namespace
}  // namespace trelvane

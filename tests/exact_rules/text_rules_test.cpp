// The header merge and body filter rules, one table of cases each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exact_rules/body_filter.h"
#include "exact_rules/header_merge.h"
#include "conversion/pre_pass.h"
#include "files/open_file.h"
#include "files/safe_output_file.h"
#include "shop/text_ops.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteLines;

// These aliases keep each table row short; every row names its format with one of them.
constexpr auto Kavrel = ControllerFormat::Kavrel;
constexpr auto Fanuc = ControllerFormat::Fanuc;
constexpr auto Mitsubishi = ControllerFormat::Mitsubishi;
constexpr auto Siemens = ControllerFormat::Siemens;
constexpr auto UserDefine = ControllerFormat::UserDefine;

using Lines = std::vector<std::string>;

// Runs WriteHeader on a real program file, through the pre-pass that
// collects its marker lines, and returns what it wrote, split in lines.
// `budget` 0 keeps no line, so every marker line's lines come from a pass of
// their own over the program: both ways must write the same header.
Lines MergeHeader(ControllerFormat format, const Lines& header, const Lines& input,
                  const std::string& entry = "PART.tap", const std::string& model = "",
                  std::size_t budget = PrePass::kDefaultBudget) {
  // Each call works in a fresh temporary folder, so the two runs of one case cannot see each
  // other's files.
  TempDir dir;
  // The template is joined with CR LF once, and the same string goes to MarkerConditions and
  // WriteHeader, so the pre-pass collects exactly the markers WriteHeader will fill.
  const std::string headerTemplate = CrLf(header);
  WriteLines(dir / entry, input);
  {
    // The inner scope closes the output before it is read back below. A SafeOutputFile destroyed
    // without Commit leaves no file at all, so the read would find nothing.
    SafeOutputFile out(dir / "out.ncd");
    const OpenFile program(dir / entry);
    // CancelToken::Never means the pass is never stopped. `budget` is passed through unchanged,
    // which is how the second run in each case forces every marker line to be read by a pass of
    // its own.
    const PrePass prePass(program, MarkerConditions(format, headerTemplate), CancelToken::Never(), budget);
    WriteHeader(format, headerTemplate, prePass, entry, model, out.writer());
    out.Commit();
  }
  std::string bytes = ReadBytes(dir / "out.ncd");
  Lines lines;
  // The output is split on CR LF only. For example, "A\r\nB\r\n" gives "A" (end 1, next start 3),
  // then "B" (end 4, next start 6 equals the size), and the loop stops. A tail without CR LF fails
  // the expectation and is dropped. An empty output gives no lines.
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every written line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A case holds one template and one program. `model` is put in front of the entry name as
// "model-", and `expected` is the whole header WriteHeader writes.
struct HeaderCase {
  const char* name;
  ControllerFormat format;
  Lines header;
  Lines input;
  std::string model;
  Lines expected;
};

// gtest prints a parameter with PrintTo in failure messages, so a failing case shows its name
// instead of a dump of its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderMerge : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderMerge, WritesTemplateWithMarkersFilledFromTheInput) {
  const HeaderCase& c = GetParam();
  // Both runs must match the same expected lines, which proves the budgeted pass and the
  // per-marker passes write one header.
  EXPECT_EQ(MergeHeader(c.format, c.header, c.input, "PART.tap", c.model), c.expected);
  EXPECT_EQ(MergeHeader(c.format, c.header, c.input, "PART.tap", c.model, 0), c.expected)
      << "with the marker lines read by passes of their own";
}

// Several expected outputs here follow character positions, not G-code words. In
// ToolLengthTailIsByPosition, the text from offset 8 of "G0 G90 X0. Y0." is "0. Y0.", and with "0"
// added it fills the Z marker. SpindleOnShortLineTakesWhatExists shows "S12M3" giving "S1".
INSTANTIATE_TEST_SUITE_P(
    Rules, HeaderMerge,
    ::testing::Values(
        HeaderCase{"KavrelProgramNumber", Kavrel, {"O0001"}, {}, "", {"O0001( PART.ncd )"}},
        HeaderCase{"KavrelProgramNumberWithModel", Kavrel, {"O0001"}, {}, "A1", {"O0001( A1-PART.ncd )"}},
        HeaderCase{"ModelNameKeepsItsBlanks", Kavrel, {"O0001"}, {}, " M 2 ", {"O0001(  M 2 -PART.ncd )"}},
        HeaderCase{"ProgramNumberKeepsTrailingBlank", Kavrel, {"O0001 "}, {}, "", {"O0001 ( PART.ncd )"}},
        HeaderCase{"KavrelToolLength", Kavrel, {"G43 H1 Z  "}, {"G0 G90 Z50."}, "", {"G43 H1 Z50.0"}},
        HeaderCase{"ToolLengthTailIsByPosition", Kavrel, {"G43 H1 Z"}, {"G0 G90 X0. Y0."}, "", {"G43 H1 Z0. Y0.0"}},
        HeaderCase{"FanucToolLength", Fanuc, {"G43 Z H01"}, {"G0 G90 Z50."}, "", {"G43 Z50.0 H01"}},
        HeaderCase{"FanucCutCountsTheTrailingBlank", Fanuc, {"G43 Z H01 "}, {"G0 G90 Z50."}, "", {"G43 Z 50.0 H01"}},
        HeaderCase{"MitsubishiFollowsFanuc", Mitsubishi, {"G43 Z H01", "M03 S"}, {"G0 G90 Z7.", "S1000 M3"}, "",
                   {"G43 Z7.0 H01", "M03 S1000"}},
        HeaderCase{"SiemensToolLength", Siemens, {"G0 D1 M10 Z"}, {"G0 G90 Z50."}, "", {"G0 D1 M10 Z50.0"}},
        HeaderCase{"ShortInputLineGivesMarkerAndZero", Fanuc, {"G43 Z H01"}, {"G0 G90"}, "", {"G43 Z0 H01"}},
        HeaderCase{"EveryG0G90LineInOrder", Fanuc, {"G43 Z H01"}, {"G0 G90 Z5.", "G1 X1.", "X G0 G90 Z9."}, "",
                   {"G43 Z5.0 H01", "G43 Z Z9.0 H01"}},
        HeaderCase{"FanucSpindle", Fanuc, {"M03 S "}, {"S1000 M3", "G97 S2500 M3"}, "", {"M03 S1000", "M03 S2500"}},
        HeaderCase{"SpindleTakesAnyCapitalS", Siemens, {"M03 S"}, {"( SLOT 12345 )", "s1000 m3"}, "", {"M03 S1234"}},
        HeaderCase{"SpindleOnShortLineTakesWhatExists", Fanuc, {"M03 S"}, {"S12M3", "S1"}, "", {"M03 SS1", "M03 S"}},
        HeaderCase{"NoMatchingInputLineWritesNothing", Fanuc, {"%", "G43 Z H01", "M03 S", "M08"}, {"G1 X1."}, "",
                   {"%", "M08"}},
        HeaderCase{"TwoMarkerLinesEachGetTheWholeSet", Kavrel, {"G43 H1 Z", "M08", "G43 H1 Z"},
                   {"G0 G90 Z1.", "G0 G90 Z2."}, "", {"G43 H1 Z1.0", "G43 H1 Z2.0", "M08", "G43 H1 Z1.0", "G43 H1 Z2.0"}},
        HeaderCase{"AnnotationWinsOverMarker", Fanuc, {"== G43 Z H01 here", "x == y", "ends ==", "M03 S"},
                   {"G0 G90 Z1.", "S1000 M3"}, "", {"ends ==", "M03 S1000"}},
        HeaderCase{"FirstMarkerWins", Kavrel, {"O0001 G43 H1 Z"}, {"G0 G90 Z1."}, "", {"O0001 G43 H1 Z( PART.ncd )"}},
        HeaderCase{"ToolLengthBeatsSpindleOnOneLine", Fanuc, {"G43 Z H01 M03 S"}, {"G0 G90 Z1. S1000 M3"}, "",
                   {"G43 Z H01 M1. S1000 M30 H01"}},
        HeaderCase{"KavrelHasNoSpindleMarker", Kavrel, {"M03 S12000 "}, {"S1000 M3"}, "", {"M03 S12000 "}},
        HeaderCase{"MarkersAreCaseSensitive", Kavrel, {"o0001", "g43 h1 z"}, {"G0 G90 Z1."}, "", {"o0001", "g43 h1 z"}},
        HeaderCase{"FanucIgnoresKavrelMarker", Fanuc, {"G43 H1 Z"}, {"G0 G90 Z1."}, "", {"G43 H1 Z"}},
        HeaderCase{"TemplateLineWithTabKeepsIt", Kavrel, {"G43 H1 Z\t "}, {"G0 G90 Z1."}, "", {"G43 H1 Z\t1.0"}},
        HeaderCase{"EmptyTemplate", Fanuc, {}, {"G0 G90 Z1."}, "", {}},
        HeaderCase{"UserDefineWritesNothing", UserDefine, {"O0001", "M08"}, {"G0 G90 Z1."}, "", {}}),
    [](const ::testing::TestParamInfo<HeaderCase>& tc) { return std::string(tc.param.name); });

// Each marker kind the format knows is collected once, however often the template repeats it.
// Kavrel collects no "S" because it has no spindle marker. A line holding "==" collects nothing,
// and UserDefine collects nothing.
TEST(HeaderMerge, OnlyTheMarkersTheTemplateHoldsAreCollected) {
  EXPECT_EQ(MarkerConditions(Fanuc, CrLf({"%", "G43 Z H01", "M03 S", "G43 Z H01"})),
            (std::vector<std::string_view>{"G0 G90", "S"}));
  EXPECT_EQ(MarkerConditions(Siemens, CrLf({"M03 S", "M10"})), (std::vector<std::string_view>{"G0 G90", "S"}));
  EXPECT_EQ(MarkerConditions(Kavrel, CrLf({"O0001", "G43 H1 Z", "M03 S"})), (std::vector<std::string_view>{"G0 G90"}));
  EXPECT_TRUE(MarkerConditions(Fanuc, CrLf({"%", "== G43 Z H01 M03 S", "M08"})).empty());
  EXPECT_TRUE(MarkerConditions(UserDefine, CrLf({"G43 Z H01", "M03 S"})).empty());
}

// Collects what the body filter writes.
struct LineSink {
  // Each WriteLine call adds one entry. The pieces are joined in order with no separator, and no
  // line end is stored.
  Lines lines;
  template <typename... Pieces>
  void WriteLine(const Pieces&... pieces) {
    std::string line;
    (line.append(std::string_view(pieces)), ...);
    lines.push_back(line);
  }
};

// An empty column means the line is dropped for those formats. Two entries mean that one input
// line was written as two lines.
struct BodyCase {
  const char* name;
  std::string line;
  Lines kavrel;  // what Kavrel writes
  Lines fanuc;   // what Fanuc, Mitsubishi and Siemens write
  Lines user;    // what UserDefine writes
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyFilter : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyFilter, WritesWhatOneInputLineGives) {
  const BodyCase& c = GetParam();
  // Each format gets a fresh sink, so one format's lines never mix into the next comparison.
  auto filtered = [&](ControllerFormat format) {
    LineSink sink;
    FilterBodyLine(format, c.line, sink);
    return sink.lines;
  };
  EXPECT_EQ(filtered(Kavrel), c.kavrel);
  // Mitsubishi and Siemens are held to the same column as Fanuc, so any rule that splits these
  // three fails here.
  EXPECT_EQ(filtered(Fanuc), c.fanuc);
  EXPECT_EQ(filtered(Mitsubishi), c.fanuc);
  EXPECT_EQ(filtered(Siemens), c.fanuc);
  EXPECT_EQ(filtered(UserDefine), c.user);
}

// In ToolLengthWithSpindle the Kavrel column shows one input line giving two lines, a rapid and
// then the spindle line. In CommentWithCapitalS the Fanuc column shows a capital S in a comment
// cutting the line short.
INSTANTIATE_TEST_SUITE_P(
    Rules, BodyFilter,
    ::testing::Values(
        BodyCase{"MotionCopied", "G1 X10. Y20. F100", {"G1 X10. Y20. F100"}, {"G1 X10. Y20. F100"}, {"G1 X10. Y20. F100"}},
        BodyCase{"ModalMotionCopied", "X1.5 Y-2. Z-0.25", {"X1.5 Y-2. Z-0.25"}, {"X1.5 Y-2. Z-0.25"}, {"X1.5 Y-2. Z-0.25"}},
        BodyCase{"EmptyLineCopied", "", {""}, {""}, {""}},
        BodyCase{"ToolLengthBecomesRapid", "G43 Z50. H1", {"G0 Z50. "}, {"G0 Z50. "}, {"G0 Z50. "}},
        BodyCase{"ToolLengthAfterOtherText", "N10 G43 Z5. H1", {"G0 G43 Z5. "}, {"G0 G43 Z5. "}, {"G0 G43 Z5. "}},
        BodyCase{"ExactlyG43Z", "G43 Z", {"G0"}, {"G0"}, {"G0"}},
        BodyCase{"ToolLengthWithSpindle", "G43 Z50. H1 S1000 M3", {"G0 Z50. H1 S1000 ", "G43 Z50. H1 S1000 M3"},
                 {"G0 Z50. H1 S1000 ", "G43 Z50. H1 "}, {"G0 Z50. H1 S1000 "}},
        BodyCase{"SpindleStart", "G97 S1000 M3", {"G97 S1000 M3"}, {"G97 "}, {}},
        BodyCase{"BareSpindleStartLeavesEmptyLine", "S1000 M3", {"S1000 M3"}, {""}, {}},
        BodyCase{"ShortSpindleLine", "S900", {"S900", "S900"}, {"", "S900"}, {"S900"}},
        BodyCase{"SpindleWithoutDropPatternTwice", "G0 X0. Y0. S1000", {"G0 X0. Y0. S1000", "G0 X0. Y0. S1000"},
                 {"G0 X0. Y", "G0 X0. Y0. S1000"}, {"G0 X0. Y0. S1000"}},
        BodyCase{"CommentWithCapitalS", "( SPEED SET )", {"( SPEED SET )"}, {"( SPE"}, {}},
        BodyCase{"LowerCaseSUntouched", "G1 s100 X1.", {"G1 s100 X1."}, {"G1 s100 X1."}, {"G1 s100 X1."}},
        BodyCase{"ProgramEndDropped", "M30", {}, {}, {}},
        BodyCase{"TapeMarkDropped", "%", {}, {}, {}},
        BodyCase{"ProgramNumberDropped", ":0001", {}, {}, {}},
        BodyCase{"ReferenceReturnsDropped", "G91 G28 X0 Y0 Z0", {}, {}, {}},
        BodyCase{"SafetyBlockDropped", "G40 G17 G80 G49", {}, {}, {}},
        BodyCase{"RapidToHeightDropped", "G0 G90 Z5.", {}, {}, {}},
        BodyCase{"ToolOneChangeDropped", "T1 M6", {}, {}, {}},
        BodyCase{"ToolTwoChangeCopied", "T2 M6", {"T2 M6"}, {"T2 M6"}, {"T2 M6"}},
        BodyCase{"WorkOffsetToolZeroDropped", "G54 G90 T0", {}, {}, {}},
        BodyCase{"CommentDropped", "( ROUGH )", {}, {}, {}},
        BodyCase{"CommentWithoutBlankCopied", "(ROUGH)", {"(ROUGH)"}, {"(ROUGH)"}, {"(ROUGH)"}},
        BodyCase{"ZReturnDropped", "G91 G28 Z0", {}, {}, {}},
        BodyCase{"LengthCancelDropped", "G49 H0", {}, {}, {}},
        BodyCase{"XYReturnDropped", "G28 X0 Y0", {}, {}, {}},
        BodyCase{"XYRapidWithG90Copied", "G0 G90 X0. Y0.", {"G0 G90 X0. Y0."}, {"G0 G90 X0. Y0."}, {"G0 G90 X0. Y0."}},
        BodyCase{"EightBitBytesPassThrough", "X1. \xB0\xFF", {"X1. \xB0\xFF"}, {"X1. \xB0\xFF"}, {"X1. \xB0\xFF"}}),
    [](const ::testing::TestParamInfo<BodyCase>& tc) { return std::string(tc.param.name); });

// The body filter's rules as written: every drop pattern, and "S", tested as a
// substring on its own. The one-scan classification must agree on any line.
unsigned TraitsByEveryPattern(std::string_view line) {
  // Each trait is tested on its own and ORed in, so a line can carry any mix of bits. For example,
  // "T1 M6" holds a drop pattern and a tool change.
  unsigned traits = 0;
  for (std::string_view pattern : kDropPatterns) {
    if (Contains(line, pattern)) traits |= kHoldsDropPattern;
  }
  if (Contains(line, "G43 Z")) traits |= kHoldsToolLength;
  // Only a capital "S" counts; "s100" sets nothing.
  if (Contains(line, "S")) traits |= kHoldsS;
  if (Contains(line, "G0 G90")) traits |= kHoldsToolLengthSource;
  // "M06" does not contain "M6", so both spellings are listed. The same holds for "M03" against
  // "M3" below.
  if (Contains(line, "M6") || Contains(line, "M06")) traits |= kHoldsToolChange;
  // "M3" is a substring of "M30", so a program end sets the spindle-start bit here too, and the
  // scan must agree.
  for (std::string_view start : {"M3", "M03", "M4", "M04"}) {
    if (Contains(line, start)) traits |= kHoldsSpindleStart;
  }
  return traits;
}

TEST(ScanBodyLine, AgreesWithTestingEveryPatternOnItsOwn) {
  // Lines made of pattern pieces, near misses and motion words, placed at
  // every offset across the 16-byte blocks the scan works in.
  const std::vector<std::string> pieces = {
      "G43 Z", "G43Z", "G0 G90 Z", "G0 G90", "G91 G28 X0 Y0 Z0", "G91 G28 X0 Y0", "G40 G17 G80 G49",
      "T1 M6", "T1 M", "G54 G90 T0", "( ", "(", "G91 G28 Z0", "G49 H0", "G49 H", "G28 X0 Y0", "M3", "M",
      "%", ":0001", ":000", "S", "s", "G", "G1 ", "T2 M6", "M06", "M0", "M03", "M04", "M4", "M30", "G0 G9", "X12.345", "Y-0.5", "Z-18.440", "F1200", " ", "\xB0", "\xFF"};
  // The seed is fixed, so every run tests the same 20000 lines and a failure repeats. The comma
  // expression stores the new state, then yields it shifted right by 8, dropping the low bits,
  // which cycle quickly in this kind of generator.
  std::uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u, state >> 8; };
  for (int round = 0; round < 20000; ++round) {
    // The 0 to 39 leading 'X' bytes shift the pieces to different offsets across the 16-byte
    // blocks. After that come 0 to 4 pieces and 0 to 19 trailing blanks.
    std::string line(next() % 40, 'X');
    for (std::uint32_t k = next() % 5; k > 0; --k) line += pieces[next() % pieces.size()];
    line.append(next() % 20, ' ');
    ASSERT_EQ(ScanBodyLine(line), TraitsByEveryPattern(line)) << "line \"" << line << "\"";
  }
  // Each pattern alone at every place of lines of 0 to 80 bytes, and cut short
  // by the line's end.
  for (std::string_view pattern : kDropPatterns) {
    // With 'Y' filler from 0 to 69 bytes, each pattern starts at every offset of several blocks.
    for (std::size_t before = 0; before < 70; ++before) {
      std::string line = std::string(before, 'Y') + std::string(pattern);
      for (std::size_t cut = 0; cut <= pattern.size(); ++cut) {
        // The view ends before the cut bytes, but those bytes are still in memory after it. A scan
        // reading past the view's size would find the whole pattern and disagree with the
        // reference. A cut of 0 keeps the whole pattern, and a cut of its full size removes it.
        const std::string_view shown(line.data(), line.size() - cut);
        ASSERT_EQ(ScanBodyLine(shown), TraitsByEveryPattern(shown)) << "line \"" << shown << "\"";
      }
    }
  }
}

TEST(SpindleDigits, TakesTheFourCharactersBeforeTheLastThree) {
  // The four characters end three before the line's end. In "G97 S12000 M3", 13 bytes long, that
  // is offsets 6 to 9, "2000". For "123456" the start would fall before 0, so only "123" is taken.
  // For "S", shorter than three, the result is empty.
  EXPECT_EQ(SpindleDigits("S1000 M3"), "1000");
  EXPECT_EQ(SpindleDigits("G97 S12000 M3"), "2000");  // four characters, by position
  EXPECT_EQ(SpindleDigits("1234567"), "1234");
  EXPECT_EQ(SpindleDigits("123456"), "123");
  EXPECT_EQ(SpindleDigits("S"), "");
}

}  // namespace
}  // namespace trelvane

// Every byte value but CR and LF passes through conversion and Modify
// unchanged wherever the rules keep a line: in the input program's body, in
// the header and footer templates, in the model name, and in a converted
// program that Modify rewrites. Nothing is decoded, translated or taken for
// the end of the file (NUL, Ctrl-Z, bytes above 127).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The 254 byte values that are not CR or LF.
std::vector<char> EveryByte() {
  std::vector<char> bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// A line carrying byte `b` twice that holds no drop pattern, marker,
// annotation, "G1 " or lower-case-proof text for any one byte except '%'
// (a tape mark, dropped), 'S' (the spindle rule) and 'F' (Modify's feed rule).
std::string Carrier(char b, const char* lead) { return std::string(lead) + b + "X1." + b + "Y"; }

struct FormatCase {
  const char* format;
  const char* header;
  const char* footer;
  // The body lines the spindle rule and the copy give for the 'S' line.
  Lines spindleLines;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format; }

class EveryByteValue : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryByteValue, PassesThroughConversionUnchanged) {
  const FormatCase& c = GetParam();
  TempDir root;
  Lines header = {"O0001"}, footer, body, expected;
  std::string model;
  for (char b : EveryByte()) {
    header.push_back(Carrier(b, "T"));
    footer.push_back(Carrier(b, "E"));
    body.push_back(Carrier(b, "N"));
    // Every byte a model name may hold: control characters would break blocks
    // and parentheses the program-number comment, and are refused (below); a
    // command-line argument cannot hold NUL anyway.
    const auto byte = static_cast<unsigned char>(b);
#ifdef _WIN32
    // A Windows command line is UTF-16 text: beyond ASCII, the model's
    // bytes are those of UTF-8 letters (below).
    if (byte >= 0x80) continue;
#endif
    // A byte from 0x80 to 0x9F on its own is a C1 control character.
    if (byte >= 0x20 && byte != 0x7F && !(byte >= 0x80 && byte <= 0x9F) && b != '(' && b != ')') model += b;
  }
#ifdef _WIN32
  model += "\xc3\xa9\xc3\xbc\xe2\x82\xac\xe6\x97\xa5\xf0\x9f\x94\xa7";
#endif
  WriteLines(root / c.header, header);
  WriteLines(root / c.footer, footer);
  WriteLines(root / "P.tap", body);

  // Kavrel writes the model name into its program-number line; the other
  // formats write that template line as it stands.
  expected.push_back(std::string(c.format) == "kavrel" ? "O0001( " + model + "-P.ncd )" : "O0001");
  expected.insert(expected.end(), header.begin() + 1, header.end());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == Carrier('%', "N")) continue;
    if (body[i] == Carrier('S', "N")) {
      expected.insert(expected.end(), c.spindleLines.begin(), c.spindleLines.end());
      continue;
    }
    expected.push_back(body[i]);
  }
  expected.insert(expected.end(), footer.begin(), footer.end());

  CliOutcome run = RunCli({"convert", "-f", c.format, "-m", model, "-t", root.path().string(), "-o",
                           root.path().string(), (root / "P.tap").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(root / "P.ncd"), CrLf(expected));
}

// A control character in the model name would end the program-number block
// and write the rest as a block of its own; a ")" would end the block's
// comment and leave the rest of it to run, a "(" would nest a comment. Each
// is refused, naming what it holds, before anything is read.
TEST(ModelName, WithAControlCharacterOrAParenthesisIsRefusedAndNothingIsWritten) {
  struct Refused {
    std::string model;
    const char* says;
  };
  for (const Refused& c : {Refused{"A1\r\nG0 Z-50.", "control character"}, Refused{"A1\tB", "control character"},
                           Refused{"A1\x7f", "control character"},
                           Refused{"A1\x1b]0;title\x07", "control character"},
                           Refused{"A\xc2\x9b" "B", "the control character U+009B"},
#ifndef _WIN32  // a Windows command line is UTF-16: it cannot hand over a stray byte
                           Refused{"A\x85" "B", "the control character U+0085"},
#endif
                           Refused{"A) G0 Z-50. (", "the model name holds \")\""},
                           Refused{"bracket (rev B", "the model name holds \"(\""}}) {
    TempDir root;
    WriteLines(root / "kavrel.h", {"O0001"});
    WriteLines(root / "kavrel.f", {"M30"});
    WriteLines(root / "P.tap", {"G1 X1."});
    CliOutcome run = RunCli({"convert", "-f", "kavrel", "-m", c.model, "-t", root.path().string(), "-o",
                             root.path().string(), (root / "P.tap").string()});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(FileNames(root.path()), (Lines{"P.tap", "kavrel.f", "kavrel.h"}));
  }
}

// Letters whose UTF-8 holds bytes from 0x80 to 0x9F ("\xc5\x9a", a
// four-per-em space "\xe2\x80\x85") are letters, not C1 controls: written
// into the program-number comment as they are.
TEST(ModelName, WithLettersWhoseBytesLookLikeC1IsWritten) {
  for (const std::string model : {"\xc3\xa9" "t\xc3\xa9", "\xc5\x9a" "ruba", "A\xe2\x80\x85" "B", "\xf0\x9f\x94\x80"}) {
    TempDir root;
    WriteLines(root / "kavrel.h", {"O0001"});
    WriteLines(root / "kavrel.f", {"M30"});
    WriteLines(root / "P.tap", {"G1 X1.", "M30"});
    CliOutcome run = RunCli({"convert", "-f", "kavrel", "-m", model, "-t", root.path().string(), "-o",
                             root.path().string(), (root / "P.tap").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(root / "P.ncd"), CrLf({"O0001( " + model + "-P.ncd )", "G1 X1.", "M30"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryByteValue,
    ::testing::Values(FormatCase{"kavrel", "kavrel.h", "kavrel.f", {"NSX1.SY", "NSX1.SY"}},
                      // A 7-character line loses all of it to the 8-character cut.
                      FormatCase{"siemens", "siemens.h", "siemens.f", {"", "NSX1.SY"}}),
    [](const ::testing::TestParamInfo<FormatCase>& tc) { return std::string(tc.param.format); });

TEST(EveryByteValue, PassesThroughModifyUnchanged) {
  TempDir root;
  Lines program, expected;
  for (char b : EveryByte()) {
    program.push_back(Carrier(b, "N"));
    if (b == 'F') {
      expected.push_back("NF F800");  // without its last five, then " F800"
    } else if (b == 'S') {
      expected.push_back("S1500 M3");  // a line of seven loses all to the cut of eight
    } else {
      expected.push_back(program.back());
    }
  }
  WriteLines(root / "P.ncd", program);

  CliOutcome run = RunCli({"modify", "--feed", "800", "--spindle", "1500", (root / "P.ncd").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(root / "P.ncd"), CrLf(expected));
}

}  // namespace
}  // namespace trelvane::test_support

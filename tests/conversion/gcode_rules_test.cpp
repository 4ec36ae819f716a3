// The G-code rules: blocks read as words, the header filled from the first
// tool, the body the program's own blocks; programs of many posts convert
// with their moves intact, programs lacking what the header needs are
// refused, and on the workshop's own shape both rule sets agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "gcode/gcode_block.h"
#include "gcode/gcode_rules.h"
#include "tests/conversion/move_tracker.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::CompareMoves;
using test_support::CrLf;
using test_support::MovesOf;
using test_support::ReadBytes;
using test_support::SplitLines;
using test_support::TempDir;
using test_support::WriteBytes;

const fs::path kSource = TRELVANE_SOURCE_DIR;
const fs::path kShippedTemplates = kSource / "templates";
const fs::path kPrograms = kSource / "tests/conversion/gcode_programs";
const fs::path kOtherShapes = kSource / "tests/checks/other_shapes";

constexpr ControllerFormat kTemplateFormats[] = {ControllerFormat::Kavrel, ControllerFormat::Fanuc,
                                                 ControllerFormat::Mitsubishi, ControllerFormat::Siemens};

// --- Reading blocks -------------------------------------------------------------

std::string WordsOf(std::string_view line) {
  GcodeBlock block;
  ReadGcodeBlock(line, block);
  std::string words;
  if (block.tapeMark) words += "% ";
  if (block.programNumber) words += "O ";
  if (block.blockDelete) words += "/ ";
  for (const GcodeWord& word : block.words) {
    std::ostringstream value;
    value << word.value;
    words += std::string(1, word.letter) + "[" + std::string(word.number) + "=" + value.str() + "] ";
  }
  if (!block.Readable()) words += "unreadable";
  return words;
}

TEST(GcodeBlock, WordsAreALetterAndANumberInEitherCaseWithBlanksOptional) {
  const struct {
    const char* line;
    const char* words;
  } cases[] = {
      {"G43H1Z2.", "G[43=43] H[1=1] Z[2.=2] "},
      {"g43 h1 z2.0", "G[43=43] H[1=1] Z[2.0=2] "},
      {"N120 G0 X-1.2 Y.3 (CLEAR) Z+5", "G[0=0] X[-1.2=-1.2] Y[.3=0.3] Z[+5=5] "},
      {"G1 X10. ; the rest is a comment Y5", "G[1=1] X[10.=10] "},
      {"(only a comment with G0 X1 in it)", ""},
      {"%", "% "},
      {"  % tape mark and more", "% "},
      {"O1000 (PART NAME)", "O "},
      {"o0100", "O "},
      {":0001", "O "},
      {"/N30 M1", "/ M[1=1] "},
      {"/2 G0 Z5.", "/ G[0=0] Z[5.=5] "},
      {"M03 S1000", "M[03=3] S[1000=1000] "},
      {"X 1.5", "X[1.5=1.5] "},
      {"T1 M06 (unclosed comment", "T[1=1] M[06=6] "},
      {"", ""},
      // What is no word makes the block unreadable: the rules never guess.
      {"#100=5", "unreadable"},
      {"G0 X[#1+2]", "G[0=0] X[=0] unreadable"},
      {"SUPA G0 Z0 D0", "S[=0] U[=0] P[=0] A[=0] G[0=0] Z[0=0] D[0=0] unreadable"},
      {"O1000 G0 X1.", "G[0=0] X[1.=1] unreadable"},
      {"X1.2.3", "X[1.2=1.2] unreadable"},
  };
  for (const auto& c : cases) EXPECT_EQ(WordsOf(c.line), c.words) << c.line;
}

TEST(GcodeBlock, ModesFollowTheBlocksAndSiemensReadsG70AndG71AsUnits) {
  GcodeBlock block;
  ModalState state;
  for (const char* line : {"G20 G91 G18", "G0 X1.", "G55", "G81 Z-1. R1.", "G80"}) {
    ReadGcodeBlock(line, block);
    state.Apply(block, false);
  }
  EXPECT_EQ(state[ModalGroup::kUnits], 20.0);
  EXPECT_EQ(state[ModalGroup::kDistance], 91.0);
  EXPECT_EQ(state[ModalGroup::kPlane], 18.0);
  EXPECT_EQ(state[ModalGroup::kWorkOffset], 55.0);
  EXPECT_FALSE(state[ModalGroup::kMotion]) << "G80 ends the cycle; what moves next is said again";

  ReadGcodeBlock("G71", block);
  ModalState fanuc;
  fanuc.Apply(block, false);
  EXPECT_FALSE(fanuc[ModalGroup::kUnits]) << "G71 is a lathe cycle on a Fanuc";
  ModalState siemens;
  siemens.Apply(block, true);
  EXPECT_EQ(siemens[ModalGroup::kUnits], 21.0);
}

// --- Converting programs of many posts ---------------------------------------

struct Converted {
  RunResult result;
  std::string output;
};

Converted Convert(const fs::path& input, ControllerFormat format, RuleSet rules,
                  const fs::path& templates = kShippedTemplates, const std::string& model = "",
                  LengthOffset lengthOffset = LengthOffset::kAsWritten) {
  TempDir out;
  ConversionSettings settings;
  settings.format = format;
  settings.rules = rules;
  settings.lengthOffset = lengthOffset;
  settings.modelName = model;
  settings.appFolder = templates;
  settings.outputFolder = out.path();
  Converted converted;
  converted.result = ConvertPrograms({{input, input.filename().string()}}, settings, NoWindow());
  const fs::path written = OutputPath(out.path(), input.filename().string());
  if (fs::exists(written)) converted.output = ReadBytes(written);
  return converted;
}

std::string Failures(const RunResult& result) {
  std::string text;
  for (const EntryFailure& failure : result.failures) text += failure.entryName + ": " + failure.reason + "\n";
  return text;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream words(line);
  for (std::string token; words >> token;) tokens.push_back(token);
  return tokens;
}

// The number written after `letter` in a header line made of blank-separated
// words ("G43 Z0.6 H1", 'Z' gives "0.6"); nullopt when none.
std::optional<std::string> NumberOf(const std::string& line, char letter) {
  for (const std::string& token : Tokens(line)) {
    if (token.size() > 1 && token[0] == letter && (std::isdigit(static_cast<unsigned char>(token[1])) ||
                                                   token[1] == '.' || token[1] == '-')) {
      return token.substr(1);
    }
  }
  return std::nullopt;
}

bool HasToken(const std::string& line, const std::string& word) {
  for (const std::string& token : Tokens(line)) {
    if (token == word) return true;
  }
  return false;
}

// Where a converted program's header put its values.
struct Header {
  std::size_t toolLength = 0;  // index of the tool-length line
  std::optional<std::string> tool, height, hRegister, speed;
  std::optional<int> direction;
};

Header ReadHeader(const std::vector<std::string>& lines, ControllerFormat format) {
  Header header;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool toolLength = format == ControllerFormat::Siemens ? HasToken(line, "M10") : HasToken(line, "G43");
    if (!toolLength) continue;
    header.toolLength = i;
    header.height = NumberOf(line, 'Z');
    header.hRegister = NumberOf(line, 'H');
    break;
  }
  for (std::size_t i = 0; i < header.toolLength; ++i) {
    if (!header.tool && (HasToken(lines[i], "M06") || HasToken(lines[i], "M6"))) header.tool = NumberOf(lines[i], 'T');
  }
  // Kavrel's spindle line stands before its tool-length line, the others' after it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> tokens = Tokens(lines[i]);
    if (tokens.size() == 2 && (tokens[0] == "M03" || tokens[0] == "M04") && tokens[1][0] == 'S') {
      header.direction = tokens[0] == "M03" ? 3 : 4;
      header.speed = tokens[1].substr(1);
      break;
    }
  }
  return header;
}

// The lines a footer template adds at the end of a converted program.
std::size_t FooterLines(const fs::path& templates, ControllerFormat format) {
  std::size_t count = 0;
  for (const std::string& line :
       SplitLines(ReadBytes(templates / std::string(FooterTemplateName(format))))) {
    if (line.find("== ") == std::string::npos) ++count;
  }
  return count;
}

struct Program {
  fs::path path;
  std::string tool, height, hRegister, speed;
  int direction;
  std::size_t toolLengthBlock;  // the line of its first tool's tool-length block
  LengthOffset lengthOffset = LengthOffset::kAsWritten;
  // The formats it is refused for, with a part of the reason: Siemens' tool
  // call turns the length offset on, so a move in Z the program makes before
  // its G43 would run under it there.
  std::vector<ControllerFormat> refusedFor = {};
  const char* refusal = "";
};

const fs::path kHaasG43ThenRapid = kPrograms / "haas_g43_then_rapid.tap";

// Programs as Haas, Fanuc, LinuxCNC, Mastercam, Fusion 360 (Haas, Mach3),
// CamBam, PyCAM and hobby posts write them: one tool and several, with and
// without block numbers and comments, inch and metric, M3 and M4, G93,
// several work offsets, subprogram calls, CR LF and LF (README.txt beside
// them says what each shows).
const Program kPrograms_[] = {
    {kPrograms / "haas_fusion_inch.tap", "1", "0.6", "1", "5000", 3, 15},
    {kPrograms / "fanuc_numbered.tap", "01", "50.", "01", "1500", 3, 7},
    {kPrograms / "linuxcnc_lower_case.tap", "1", "5", "1", "3000", 3, 8},
    {kPrograms / "mastercam_two_tools.tap", "1", "25.", "1", "6000", 3, 11},
    {kPrograms / "fanuc_compact_colon.tap", "3", "30.", "3", "800", 4, 9},
    {kPrograms / "hobby_mach3.tap", "1", "10.000", "1", "18000", 3, 8},
    {kPrograms / "fusion_haas_home_feed.tap", "10", "0.6", "10", "9500", 3, 15},
    {kHaasG43ThenRapid, "2", ".1", "02", "1200", 3, 10, LengthOffset::kAsWritten, {ControllerFormat::Siemens},
     "line 8 \"G00 Z1.\" moves in Z without a tool-length offset, and would run before the header's tool-length "
     "line under tool-length offset on"},
    {kPrograms / "haas_vises_m98.tap", "5", "1.", "05", "3000", 3, 7},
    {kPrograms / "fusion_mach3.tap", "3", "15.", "3", "12000", 3, 15},
    {kPrograms / "mastercam_inch_m4_offsets.tap", "4", ".5", "4", "2500", 4, 10},
    {kPrograms / "fanuc_g93_rotary.tap", "6", "60.", "06", "8000", 3, 8},
    {kPrograms / "fanuc_speed_decimal.tap", "7", "50.", "07", "600", 3, 6},
    {kPrograms / "linuxcnc_no_g43.tap", "2", "10", "2", "3500", 3, 6, LengthOffset::kToolNumber},
    // Its retract before the tool change would come after the header's tool
    // change: on Siemens the planner says so, elsewhere the proof finds the
    // retract moving the new tool without the length offset the program
    // gives it.
    {kPrograms / "cambam.tap", "2", "1.0", "2", "18000", 3, 12, LengthOffset::kToolNumber,
     {ControllerFormat::Kavrel, ControllerFormat::Fanuc, ControllerFormat::Mitsubishi, ControllerFormat::Siemens},
     "length offset"},
    {kPrograms / "pycam.tap", "1", "25.0000", "1", "12000", 3, 6, LengthOffset::kToolNumber},
    {kOtherShapes / "haas_pocket.tap", "1", "0.6", "1", "12000", 3, 11},
    {kOtherShapes / "fanuc_numbered.tap", "01", "50.", "01", "1500", 3, 7},
    {kOtherShapes / "fusion_two_tools.tap", "1", "50.", "1", "8000", 3, 9},
    {kOtherShapes / "workshop_shape.tap", "1", "50.", "1", "1000", 3, 7},
    {kOtherShapes / "linuxcnc_facing.tap", "1", "5", "1", "3000", 3, 6, LengthOffset::kToolNumber},
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.path.filename().string(); }

class GcodePrograms : public ::testing::TestWithParam<Program> {};

// The header carries the first tool's number, speed, direction, height and
// H register; the moves from the first tool's tool-length block on (every
// endpoint, arc centre, cycle and feed, with the modes they run under) are
// exactly the program's; and nothing is left in doubt.
TEST_P(GcodePrograms, HeaderFromTheFirstToolAndTheProgramsOwnMoves) {
  const Program& program = GetParam();
  const std::vector<std::string> input = SplitLines(ReadBytes(program.path));
  const std::vector<test_support::Move> inputMoves = MovesOf(input, program.toolLengthBlock, input.size());
  for (ControllerFormat format : kTemplateFormats) {
    SCOPED_TRACE(std::string(Caption(format)));
    const Converted converted = Convert(program.path, format, RuleSet::kGcode, kShippedTemplates, "",
                                        program.lengthOffset);
    if (std::find(program.refusedFor.begin(), program.refusedFor.end(), format) != program.refusedFor.end()) {
      ASSERT_EQ(converted.result.failures.size(), 1u);
      EXPECT_NE(converted.result.failures[0].reason.find(program.refusal), std::string::npos)
          << converted.result.failures[0].reason;
      continue;
    }
    ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
    EXPECT_TRUE(converted.result.findings.empty()) << FindingsReport(converted.result.findings);
    const std::vector<std::string> output = SplitLines(converted.output);

    const Header header = ReadHeader(output, format);
    EXPECT_EQ(header.tool, program.tool);
    EXPECT_EQ(header.height, program.height);
    if (format == ControllerFormat::Siemens) {
      EXPECT_FALSE(header.hRegister) << "the Siemens tool-length line holds no H";
    } else {
      EXPECT_EQ(header.hRegister, program.hRegister);
    }
    // Kavrel's fixed "M03 S12000" is filled from the program as well.
    EXPECT_EQ(header.speed, program.speed);
    EXPECT_EQ(header.direction, program.direction);

    ASSERT_FALSE(inputMoves.empty());
    const std::size_t bodyEnd = output.size() - FooterLines(kShippedTemplates, format);
    const std::vector<test_support::Move> outputMoves =
        MovesOf(output, header.toolLength + 1, bodyEnd, format == ControllerFormat::Siemens);
    if (const std::optional<std::string> difference = CompareMoves(inputMoves, outputMoves)) {
      ADD_FAILURE() << *difference << "\n" << converted.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Posts, GcodePrograms, ::testing::ValuesIn(kPrograms_),
                         [](const ::testing::TestParamInfo<Program>& tc) {
                           std::string name = tc.param.path.parent_path().filename().string() + "_" +
                                              tc.param.path.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// One program, byte for byte, with small templates: where the kept start
// blocks go, what is filled, what is dropped, CR LF after every line.
TEST(GcodeRules, WritesTheProgramsOwnBlocksAroundTheFilledHeader) {
  TempDir dir;
  WriteBytes(dir / "fanuc.h", CrLf({"== notes never reach a program", "%", "O1000", "G21 G17 G40 G49 G80 G90",
                                    "T01 M06", "G54 G90 G00 X0. Y0.", "G43 Z H01", "M03 S", "M08"}));
  WriteBytes(dir / "fanuc.f", CrLf({"M09", "M05", "G91 G28 Z0.", "M30", "%"}));
  WriteBytes(dir / "part.tap",
             "%\nO01001 (BRACKET)\n(T1 FLAT END MILL)\nN10 G90 G94 G17\nN15 G20\nN20 G53 G0 Z0.\nN25 T1 M6\n"
             "N30 T2\nN35 S5000 M4\nN40 G54\nN45 M8\nN50 G0 X-1.2 Y0.3\nN55 G43 Z0.6 H1\nN60 G0 Z0.2\n"
             "N65 G1 Z0. F20.\nN70 X1.5 F40.\nN75 G0 Z0.6\nN80 M5\nN85 M9\nN90 G53 G0 Z0.\n(END OF PROGRAM)\n"
             "N95 M30\n%\n");
  const Converted converted = Convert(dir / "part.tap", ControllerFormat::Fanuc, RuleSet::kGcode, dir.path());
  ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
  EXPECT_EQ(converted.output,
            CrLf({"%", "O1000", "G21 G17 G40 G49 G80 G90", "T1 M06", "G54 G90 G00 X0. Y0.",
                  // The program's own start blocks the header does not say, in
                  // its order, so the tool comes down at Y0.3, in inches.
                  "(T1 FLAT END MILL)", "N10 G90 G94 G17", "N15 G20", "N30 T2", "N50 G0 X-1.2 Y0.3",
                  "G43 Z0.6 H1", "M04 S5000", "M08",
                  "N60 G0 Z0.2", "N65 G1 Z0. F20.", "N70 X1.5 F40.", "N75 G0 Z0.6", "(END OF PROGRAM)",
                  "M09", "M05", "G91 G28 Z0.", "M30", "%"}));
}

// The Kavrel program-number line and the model name work as with the text rules.
TEST(GcodeRules, KavrelProgramNumberAndModelNameAsToday) {
  TempDir dir;
  WriteBytes(dir / "kavrel.h", CrLf({"%", "O0001", "T1 M06", "G43 H1 Z", "M08"}));
  WriteBytes(dir / "kavrel.f", CrLf({"M30"}));
  WriteBytes(dir / "p1.tap", "T7 M6\nS900 M3\nG0 X1. Y2.\nG43 Z40. H7\nG1 Z-1. F50\nM30\n");
  const Converted converted = Convert(dir / "p1.tap", ControllerFormat::Kavrel, RuleSet::kGcode, dir.path(), "VMC-1");
  ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
  EXPECT_EQ(converted.output, CrLf({"%", "O0001( VMC-1-p1.ncd )", "T7 M06", "S900 M3", "G0 X1. Y2.",
                                    "G43 H7 Z40.", "M08", "G1 Z-1. F50", "M30"}));
}

// A program that lacks what the header needs, or whose first tool's blocks
// are ambiguous, is refused: the message names the file, the line and what
// is missing, and nothing is written.
TEST(GcodeRules, RefusesWhatItWouldHaveToGuess) {
  const struct {
    const char* name;
    const char* program;
    ControllerFormat format;
    const char* message;  // a part of the reason
  } cases[] = {
      {"no_tool.tap", "G21 G90\nM3 S1000\nG0 Z5.\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "no tool call (a T word with M6) before its first cut at line 4 \"G1 Z-1. F100\"; the header's line \"T01 M06\" needs it"},
      {"no_height.tap", "T1 M6\nM3 S1000\nG43 H1\nG0 X0 Y0\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "no height for tool 1 (called at line 1): no move in Z under its G43 block at line 3 \"G43 H1\" before its "
       "first cut at line 5"},
      {"no_g43.tap", "T1 M6\nS1000 M3\nG0 Z5.\nG1 Z-1. F100\nM30\n", ControllerFormat::Kavrel,
       "no tool-length offset (G43) for tool 1 (called at line 1) before its first cut at line 4 \"G1 Z-1. F100\": "
       "the header's tool-length line \"G43 H1 Z\" turns one on"},
      {"g43_without_h.tap", "T2 M6\nS1000 M3\nG43 Z5.\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "no H register for tool 2 (called at line 1): its G43 block at line 3 \"G43 Z5.\" names none"},
      {"no_speed.tap", "T1 M6\nM3\nG43 Z5. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Siemens,
       "no spindle speed for tool 1 (called at line 1): its spindle start at line 2 \"M3\" has no S word"},
      {"no_start.tap", "T1 M6\nS1000\nG43 Z5. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Mitsubishi,
       "no spindle start (M3 or M4) for tool 1 (called at line 1) before its first cut at line 4"},
      {"two_speeds.tap", "T1 M6\nS1000 S2000 M3\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "line 2 \"S1000 S2000 M3\" is ambiguous: it holds two spindle speeds"},
      {"both_directions.tap", "T1 M6\nS1000 M3 M4\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "is ambiguous: it holds both spindle directions (M3 and M4)"},
      {"two_tools.tap", "T1 T2 M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "line 1 \"T1 T2 M6\" is ambiguous: it holds two tool numbers"},
      {"macro.tap", "T1 M6\n#100=5\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "line 2 \"#100=5\" cannot be read as G-code words (at \"#100=5\")"},
      {"m6_without_tool.tap", "M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "line 1 \"M6\" changes the tool (M6) without a tool number"},
      // The header's G90 would read the height the program gives in G91.
      {"incremental.tap", "G91 G28 Z0.\nT1 M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\n", ControllerFormat::Fanuc,
       "line 4 \"G43 Z5. H1\", the first tool's tool-length block, would run under G90 (absolute) in the "
       "converted program, where the program runs it under G91 (incremental)"},
      {"no_cut.tap", "T1 M6\nG43 H1\n", ControllerFormat::Fanuc,
       "no height for tool 1 (called at line 1): no move in Z under its G43 block at line 2 \"G43 H1\" before the "
       "end of the program; the header's line \"G43 Z H01\" needs it"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / c.name, c.program);
    const Converted converted = Convert(dir / c.name, c.format, RuleSet::kGcode);
    ASSERT_EQ(converted.result.failures.size(), 1u);
    const std::string& reason = converted.result.failures[0].reason;
    EXPECT_NE(reason.find((dir / c.name).string()), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.message), std::string::npos) << reason;
    EXPECT_NE(reason.find("nothing was written"), std::string::npos) << reason;
    EXPECT_TRUE(converted.output.empty());
  }
}

// A value only the template asks for is needed: without an H on its
// tool-length line (Siemens) no H register, without a spindle line no speed.
TEST(GcodeRules, NeedsOnlyWhatTheTemplateAsksFor) {
  TempDir dir;
  WriteBytes(dir / "no_h.tap", "T1 M6\nS1000 M3\nG43 Z5.\nG1 Z-1. F100\nM30\n");
  // A G43 without H keeps the register in force, which the program does not
  // say: the Siemens header's D1 is that register only on the user's word.
  EXPECT_FALSE(Convert(dir / "no_h.tap", ControllerFormat::Siemens, RuleSet::kGcode).result.ok());
  EXPECT_TRUE(Convert(dir / "no_h.tap", ControllerFormat::Siemens, RuleSet::kGcode, kShippedTemplates, "",
                      LengthOffset::kToolNumber)
                  .result.ok());
  EXPECT_FALSE(Convert(dir / "no_h.tap", ControllerFormat::Fanuc, RuleSet::kGcode).result.ok());
  WriteBytes(dir / "no_speed.tap", "T1 M6\nM3\nG0 X0. Y0.\nG43 Z5. H1\nG1 Z-1. F100\nM30\n");
  EXPECT_FALSE(Convert(dir / "no_speed.tap", ControllerFormat::Fanuc, RuleSet::kGcode).result.ok());
  WriteBytes(dir / "fanuc.h", CrLf({"T01 M06", "G43 Z H01"}));
  WriteBytes(dir / "fanuc.f", CrLf({"M30"}));
  EXPECT_TRUE(Convert(dir / "no_speed.tap", ControllerFormat::Fanuc, RuleSet::kGcode, dir.path()).result.ok());
}

// The faults of programs that converted into programs a machine would run
// otherwise than their input, each now converted faithfully or refused with
// its reason.
struct FaultCase {
  const char* name;
  const char* program;
  ControllerFormat format;
  const char* refusal;                     // a part of the reason, or null where it converts
  std::vector<std::string> linesInOrder;   // where it converts: lines the output holds, in this order
  std::vector<std::string> absent = {};    // and lines it must not hold
};

void RunFaultCases(const std::vector<FaultCase>& cases, LengthOffset lengthOffset = LengthOffset::kAsWritten) {
  TempDir dir;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / c.name, c.program);
    const Converted converted =
        Convert(dir / c.name, c.format, RuleSet::kGcode, kShippedTemplates, "", lengthOffset);
    if (c.refusal != nullptr) {
      ASSERT_EQ(converted.result.failures.size(), 1u) << converted.output;
      const std::string& reason = converted.result.failures[0].reason;
      EXPECT_NE(reason.find((dir / c.name).string()), std::string::npos) << reason;
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
      continue;
    }
    ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
    const std::vector<std::string> output = SplitLines(converted.output);
    auto at = output.begin();
    for (const std::string& line : c.linesInOrder) {
      at = std::find(at, output.end(), line);
      ASSERT_NE(at, output.end()) << "\"" << line << "\" missing or out of order in\n" << converted.output;
    }
    for (const std::string& line : c.absent) {
      EXPECT_EQ(std::find(output.begin(), output.end(), line), output.end()) << line << "\n" << converted.output;
    }
  }
}

TEST(GcodeRules, NoMoveInZUnderAnotherLengthOffsetThanInTheProgram) {
  RunFaultCases({
      // The first move in Z under G43 moves X and Y too: no header line can
      // take its place, and written before it the tool would rapid uncompensated.
      {"xyz.tap", "T2 M6\nS1000 M3\nG0 G90 G54 X1. Y1.\nG43 H2\nG0 X1. Y1. Z.1\nG1 Z-.1 F10.\nM30\n",
       ControllerFormat::Fanuc,
       "line 5 \"G0 X1. Y1. Z.1\" is the first move in Z of tool 2 under its length offset, and it says more"},
      // "G43 H2" then "G00 Z.1": the header's line takes the place of the
      // Z move; "G00 Z1." before G43 stays before it, uncompensated as in the program.
      {"rapid.tap", "T2 M6\nS1000 M3\nG0 G90 G54 X1. Y1.\nG0 Z1.\nG43 H2\nG0 Z.1\nG1 Z-.1 F10.\nM30\n",
       ControllerFormat::Fanuc, nullptr, {"G91 G28 Z0.", "G0 Z1.", "G43 Z.1 H2", "G1 Z-.1 F10."}, {"G43 H2"}},
      {"rapid_siemens.tap", "T2 M6\nS1000 M3\nG0 G90 G54 X1. Y1.\nG0 Z1.\nG43 H2\nG0 Z.1\nG1 Z-.1 F10.\nM30\n",
       ControllerFormat::Siemens, "line 4 \"G0 Z1.\" moves in Z without a tool-length offset"},
      {"cancelled.tap", "T2 M6\nS1000 M3\nG43 H2\nG49\nG0 Z.1\nG1 Z-.1 F10.\nM30\n", ControllerFormat::Fanuc,
       "tool 2's length offset, turned on at line 3 \"G43 H2\", is cancelled at line 4 \"G49\" before any move in Z"},
      {"g44.tap", "T2 M6\nS1000 M3\nG44 Z1. H2\nG1 Z-.1 F10.\nM30\n", ControllerFormat::Fanuc,
       "turns on a negative tool-length offset (G44)"},
      // No tool and no offset as the first tool's.
      {"t0.tap", "T0 M6\nS1000 M3\nG43 Z25. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "line 1 \"T0 M6\" calls tool 0, which is no tool"},
      {"h0.tap", "T1 M6\nS1000 M3\nG43 Z25. H0\nG1 Z-1. F100\nM30\n", ControllerFormat::Kavrel,
       "line 3 \"G43 Z25. H0\" turns on the first tool's length offset with H0, which is no length register"},
      // The header's tool-length line moves as the program's block does,
      // where the kept blocks before it leave a feed in effect.
      {"motion.tap", "G53 G0 Z0.\nT1 M6\nS1000 M3\nG1 X5. Y5. F500.\nG0 G43 Z10. H1\nZ2.\nG1 Z-1. F100\nM30\n",
       ControllerFormat::Fanuc, nullptr, {"G1 X5. Y5. F500.", "G0 G43 Z10. H1", "M03 S1000", "Z2."}},
      // Kavrel's header leaves no motion set: "Z5." after it moves at rapid
      // because the header's line says G0 as the program's G43 block does.
      {"modal_rapid.tap", "T1 M6\nS1000 M3\nG0 G43 Z50. H1\nZ5.\nG1 Z-1. F100\n", ControllerFormat::Kavrel,
       nullptr, {"M03 S1000", "G0 G43 H1 Z50.", "Z5."}},
  });
}

TEST(GcodeRules, SubprogramCallsEndTheStartAndSubprogramsAfterTheEndAreRefused) {
  // The retract between the calls and the calls themselves stay where they stand.
  const fs::path calls = kPrograms / "haas_vises_m98.tap";
  const Converted converted = Convert(calls, ControllerFormat::Fanuc, RuleSet::kGcode);
  ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
  const std::vector<std::string> output = SplitLines(converted.output);
  std::vector<std::string> body;
  for (const std::string& line : output) {
    if (line == "M98 P2001" || line == "G53 G00 Z0." || line == "G55") body.push_back(line);
  }
  EXPECT_EQ(body, (std::vector<std::string>{"M98 P2001", "G53 G00 Z0.", "G55", "M98 P2001"}));

  const fs::path held = kPrograms / "haas_subprogram_after_end.tap";
  for (ControllerFormat format : kTemplateFormats) {
    const Converted refused = Convert(held, format, RuleSet::kGcode);
    ASSERT_EQ(refused.result.failures.size(), 1u);
    EXPECT_NE(refused.result.failures[0].reason.find(
                  "line 28 \"M99\" ends a subprogram at the end of the file: the footer would stand after it"),
              std::string::npos)
        << refused.result.failures[0].reason;
  }
}

// Programs of other posts the rules refuse on every format, each for a real lack.
TEST(GcodeRules, ProgramsOfOtherPostsRefusedForARealLack) {
  const struct {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"fanuc_probe.tap",
       "no spindle start (M3 or M4) for tool 20 (called at line 4) before its first subprogram call at line 7"},
      {"fusion_grbl.tap", "no tool call (a T word with M6) before its first cut at line 15 \"G1 Z-1 F300\""},
  };
  for (const auto& c : cases) {
    for (ControllerFormat format : kTemplateFormats) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(Caption(format)));
      for (LengthOffset lengthOffset : {LengthOffset::kAsWritten, LengthOffset::kToolNumber}) {
        const Converted converted =
            Convert(kPrograms / c.name, format, RuleSet::kGcode, kShippedTemplates, "", lengthOffset);
        ASSERT_EQ(converted.result.failures.size(), 1u);
        EXPECT_NE(converted.result.failures[0].reason.find(c.refusal), std::string::npos)
            << converted.result.failures[0].reason;
      }
    }
  }
}

TEST(GcodeRules, TheSpindleRunsAsTheProgramSaysAtTheFirstCut) {
  RunFaultCases({
      // Kavrel's fixed "M03 S12000" takes the program's speed and direction.
      {"m4.tap", "T1 M6\nS500 M4\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Kavrel, nullptr,
       {"T1 M06", "M04 S500", "G43 H1 Z50."}, {"M03 S12000", "S500 M4"}},
      {"probe.tap", "T20 M6\nG43 Z50. H20\nG0 Z5.\nG31 Z-10. F100\nM30\n", ControllerFormat::Kavrel,
       "no spindle start (M3 or M4) for tool 20 (called at line 1)"},
      // The speed whole, or refused.
      {"decimal.tap", "T1 M6\nS1000.00000 M3\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       nullptr, {"G43 Z50. H1", "M03 S1000"}},
      {"fraction.tap", "T1 M6\nS1000.5 M3\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "the spindle speed S1000.5 of tool 1 at line 2 \"S1000.5 M3\" is not a whole number"},
      // A change after the spindle start and before the tool-length block:
      // the Fanuc header's spindle line after its tool-length line would undo it...
      {"m4_after.tap", "T1 M6\nS12000 M3\nM4\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
       "line 3 \"M4\" changes the spindle after its start at line 2 \"S12000 M3\""},
      {"s_after.tap", "T1 M6\nS12000 M3\nS8000\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Mitsubishi,
       "line 3 \"S8000\" changes the spindle"},
      {"m5_after.tap", "T1 M6\nS12000 M3\nM5\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Siemens,
       "line 3 \"M5\" changes the spindle"},
      // ...while Kavrel's, before it, runs first and the change after it.
      {"m4_after_kavrel.tap", "T1 M6\nS12000 M3\nM4\nG43 Z50. H1\nG1 Z-1. F100\nM30\n", ControllerFormat::Kavrel,
       nullptr, {"M03 S12000", "M4", "G43 H1 Z50."}},
  });
}

// A cancel among the start blocks goes only with what it cancels; the
// header's own cancels make the program's redundant ones go.
TEST(GcodeRules, ACancelStaysWhileTheModeItCancelsIsKept) {
  std::vector<FaultCase> cases;
  const struct {
    const char* on;
    const char* off;
  } modes[] = {{"G68 X0 Y0 R30.", "G69"}, {"G51 X0 Y0 P2", "G50"}, {"G16", "G15"}, {"G41 D1", "G40"}};
  for (const auto& mode : modes) {
    cases.push_back({"", nullptr, ControllerFormat::Fanuc, nullptr, {mode.on, "G43 Z50. H1", mode.off}});
  }
  std::vector<std::string> programs;
  for (const auto& mode : modes) {
    programs.push_back(std::string("T1 M6\nS1000 M3\n") + mode.on + "\nG43 Z50. H1\n" + mode.off +
                       "\nG1 Z-1. F100\nM30\n");
  }
  const std::vector<std::string> names = {"g69.tap", "g50.tap", "g15.tap", "g40.tap"};
  for (std::size_t i = 0; i < programs.size(); ++i) {
    cases[i].name = names[i].c_str();
    cases[i].program = programs[i].c_str();
  }
  cases.push_back({"g49.tap", "T1 M6\nS1000 M3\nG43 Z50. H1\nG49\nG1 Z-1. F100\nM30\n", ControllerFormat::Fanuc,
                   nullptr, {"G43 Z50. H1", "M03 S1000", "G49", "G1 Z-1. F100"}});
  cases.push_back({"safety.tap", "G40 G49 G80\nT1 M6\nS1000 M3\nG43 Z50. H1\nG1 Z-1. F100\nM30\n",
                   ControllerFormat::Fanuc, nullptr, {"G43 Z50. H1"}, {"G40 G49 G80"}});
  RunFaultCases(cases);
}

TEST(GcodeRules, NoFalseRefusals) {
  RunFaultCases({
      // An XY feed with Z at its machine home cuts nothing.
      {"home_feed.tap", "G53 G0 Z0.\nT10 M6\nS9500 M3\nG54\nG1 X7.1884 Y0.159 F650.\nG0 G43 Z0.6 H10\n"
                        "G1 Z0. F45.\nM30\n",
       ControllerFormat::Fanuc, nullptr, {"G1 X7.1884 Y0.159 F650.", "G0 G43 Z0.6 H10", "G1 Z0. F45."}},
      // A block's own G90 is the one it runs under; a return after the
      // tool came down is a move of the program's, kept.
      {"own_g90.tap", "T1 M6\nG0 G90 G54 X0 Y0 S1000 M3\nG43 Z50. H1\nG91 G28 Z0.\nG90 G1 Z-1. F100\nM30\n",
       ControllerFormat::Fanuc, nullptr, {"G43 Z50. H1", "M03 S1000", "G91 G28 Z0.", "G90 G1 Z-1. F100"}},
  });
}

// A program that writes no G43 converts only on the user's word that the
// length registers follow the tool numbers: H = T, height from its first
// rapid move in Z.
TEST(GcodeRules, LengthOffsetByToolNumberOnlyWhenTheUserSaysSo) {
  const char* program = "T4 M6\nS3000 M3\nG0 X0 Y0\nG0 Z10\nG1 Z-1 F100\nM2\n";
  RunFaultCases({{"no_g43.tap", program, ControllerFormat::Fanuc,
                  "no tool-length offset (G43) for tool 4 (called at line 1) before its first cut at line 5"}});
  RunFaultCases({{"no_g43.tap", program, ControllerFormat::Fanuc, nullptr, {"G0 X0 Y0", "G43 Z10 H4", "M03 S3000",
                                                                            "G1 Z-1 F100"}, {"G0 Z10"}},
                 {"no_h.tap", "T4 M6\nS3000 M3\nG43 Z10\nG1 Z-1 F100\nM2\n", ControllerFormat::Kavrel, nullptr,
                  {"G43 H4 Z10"}},
                 {"t0.tap", "T0 M6\nS3000 M3\nG0 Z10\nG1 Z-1 F100\nM2\n", ControllerFormat::Fanuc,
                  "calls tool 0, which is no tool"},
                 {"h0.tap", "T4 M6\nS3000 M3\nG43 Z10 H0\nG1 Z-1 F100\nM2\n", ControllerFormat::Fanuc,
                  "with H0, which is no length register"}},
                LengthOffset::kToolNumber);
}

// Empty lines cost what they hold: a start of millions of them before the
// first cut is refused at the limit, not held.
TEST(GcodeRules, TheStartsBudgetCountsLines) {
  TempDir dir;
  std::string hostile = "T1 M6\nS1000 M3\nG43 Z5. H1\n";
  hostile.append(3'000'000, '\n');
  hostile += "G1 Z-1. F100\nM30\n";
  WriteBytes(dir / "blank.tap", hostile);
  const Converted converted = Convert(dir / "blank.tap", ControllerFormat::Fanuc, RuleSet::kGcode);
  ASSERT_EQ(converted.result.failures.size(), 1u);
  EXPECT_NE(converted.result.failures[0].reason.find("no cut in the first 1024 KiB or 100000 lines of the program "
                                                     "(to line 100001"),
            std::string::npos)
      << converted.result.failures[0].reason;
}

// The program's start blocks written before the header's tool-length line
// (here "G20") hold for the header's lines after it too: one of them that
// moves would move in the program's inches, not the template's millimetres.
TEST(GcodeRules, RefusesATemplateLineThatWouldMoveInTheProgramsUnits) {
  TempDir dir;
  WriteBytes(dir / "p.tap", "G20\nT1 M6\nS1000 M3\nG43 Z1. H1\nG1 Z-.1 F10.\nM30\n");
  WriteBytes(dir / "fanuc.f", "M30\r\n");
  WriteBytes(dir / "fanuc.h", CrLf({"G21 G90", "G0 Z100.", "T01 M06", "G43 Z H01", "M03 S"}));
  EXPECT_TRUE(Convert(dir / "p.tap", ControllerFormat::Fanuc, RuleSet::kGcode, dir.path()).result.ok())
      << "before the tool-length line the template's own lines run in its units";
  WriteBytes(dir / "fanuc.h", CrLf({"G21 G90", "T01 M06", "G43 Z H01", "G0 Z100.", "M03 S"}));
  const Converted converted = Convert(dir / "p.tap", ControllerFormat::Fanuc, RuleSet::kGcode, dir.path());
  ASSERT_EQ(converted.result.failures.size(), 1u);
  EXPECT_NE(converted.result.failures[0].reason.find(
                "the header template's line 4 \"G0 Z100.\" would run under G20 (inch), left in effect by the "
                "program's start blocks written before the header's tool-length line, instead of the template's "
                "G21 (millimetre)"),
            std::string::npos)
      << converted.result.failures[0].reason;
}

// A template whose tool-length line has no Z, or spindle line no S, cannot be
// filled: the template is named, and no program is written.
TEST(GcodeRules, RefusesATemplateItCannotFill) {
  TempDir dir;
  WriteBytes(dir / "p.tap", "T1 M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\nM30\n");
  WriteBytes(dir / "fanuc.f", "M30\r\n");
  WriteBytes(dir / "fanuc.h", CrLf({"T01 M06", "G43 Z H01", "(SPINDLE M03 S)"}));
  Converted converted = Convert(dir / "p.tap", ControllerFormat::Fanuc, RuleSet::kGcode, dir.path());
  ASSERT_EQ(converted.result.failures.size(), 1u);
  EXPECT_NE(converted.result.failures[0].reason.find((dir / "fanuc.h").string()), std::string::npos);
  EXPECT_NE(converted.result.failures[0].reason.find("its spindle line 3 \"(SPINDLE M03 S)\" has no S word"),
            std::string::npos)
      << converted.result.failures[0].reason;

  WriteBytes(dir / "siemens.f", "M30\r\n");
  WriteBytes(dir / "siemens.h", CrLf({"T1 D1 M6", "G0 D1 M10", "M03 S"}));
  converted = Convert(dir / "p.tap", ControllerFormat::Siemens, RuleSet::kGcode, dir.path());
  ASSERT_EQ(converted.result.failures.size(), 1u);
  EXPECT_NE(converted.result.failures[0].reason.find("its tool-length line 2 \"G0 D1 M10\" has no Z word"),
            std::string::npos)
      << converted.result.failures[0].reason;
}

// Under the G-code rules a finding is a real doubt: a program end, or a "%",
// left inside the body, before a footer that would then never run.
TEST(GcodeRules, FindsAProgramEndLeftInTheBody) {
  TempDir dir;
  WriteBytes(dir / "sub.tap", "G21 T1 M6\nG0 X0 Y0\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\nM30\n(SECOND PART)\nG1 X5.\n%\nG1 X6.\nM30\n");
  const Converted converted = Convert(dir / "sub.tap", ControllerFormat::Fanuc, RuleSet::kGcode);
  ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
  ASSERT_EQ(converted.result.findings.listed().size(), 1u);
  const ProgramFindings& findings = converted.result.findings.listed()[0];
  // The two program ends; the header's M08 is no finding where the program
  // says nothing of coolant.
  ASSERT_EQ(findings.total, 2u);
  EXPECT_EQ(findings.kept[0].kind, FindingKind::kEndInBody);
  EXPECT_EQ(findings.kept[0].inputLine, 6u);
  EXPECT_EQ(findings.kept[0].inputText, "M30");
  EXPECT_EQ(SplitLines(converted.output)[findings.kept[0].outputLine - 1], "M30");
  EXPECT_EQ(findings.kept[1].inputLine, 9u);
  EXPECT_NE(FindingText(findings.kept[0]).find("the footer included, never runs"), std::string::npos);
}

// The end check reads a block as the controller does: a NUL before the word
// (tape leader), blanks inside its number ("M3 0" is M30 to LinuxCNC) and
// every other spelling of a program end. "M2 0" is M20, no end.
TEST(GcodeRules, FindsAProgramEndInTheBodyAsTheControllerReadsIt) {
  struct Block {
    std::string text;
    bool ends;
  };
  for (const Block& c : {Block{std::string("\0M30", 4), true}, Block{"M3 0", true}, Block{"M 3 0", true},
                         Block{"M02", true}, Block{"m30", true}, Block{"M 30", true}, Block{"M030", true},
                         Block{"G0 Z50. M3\t0", true}, Block{std::string("\0%", 2), true},
                         Block{std::string("M3\x7f" "0", 4), true}, Block{"M2 0", false},
                         Block{"M3 S1000", false}, Block{"(M30 LATER)", false}}) {
    TempDir dir;
    WriteBytes(dir / "p.tap", "T1 M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\n" + c.text + "\nG1 X5.\nM30\n");
    const Converted converted = Convert(dir / "p.tap", ControllerFormat::Fanuc, RuleSet::kGcode);
    ASSERT_TRUE(converted.result.ok()) << Failures(converted.result);
    const std::string shown = ::testing::PrintToString(c.text);
    if (!c.ends) {
      EXPECT_TRUE(converted.result.findings.empty()) << shown;
      continue;
    }
    ASSERT_EQ(converted.result.findings.listed().size(), 1u) << shown;
    const ProgramFindings& findings = converted.result.findings.listed()[0];
    ASSERT_EQ(findings.total, 1u) << shown;
    EXPECT_EQ(findings.kept[0].kind, FindingKind::kEndInBody) << shown;
    EXPECT_EQ(findings.kept[0].inputLine, 5u) << shown;
    EXPECT_EQ(findings.kept[0].inputText, c.text) << shown;
  }
}

// A program whose blocks stop with no program end after the last of them was
// cut short, or was read while a CAM system or a copy was still writing it:
// under both rule sets it gets a finding naming its last block (and saying
// when the last line stops without its line end), and the output is the
// same as before, byte for byte. An end the controller reads, followed only
// by comments, blank lines or a "%", is a whole program.
std::string RepeatedLine(const std::string& line, int times) {
  std::string lines;
  for (int i = 0; i < times; ++i) lines += line + "\n";
  return lines;
}

TEST(ProgramEnd, AProgramWithNoEndAfterItsLastBlockIsFoundUnderBothRuleSets) {
  const std::string start = "T1 M6\nS1000 M3\nG43 Z5. H1\nG1 Z-1. F100\nG1 X1.\n";
  struct Case {
    const char* name;
    std::string rest;            // after `start` (5 lines)
    std::uint64_t lastBlock;     // the finding's line; 0: no finding
    const char* says;
  };
  for (const Case& c : {Case{"NoEnd", "G1 X5.\n", 6, "no program end (M30, M2 or \"%\") after the program's last block, line 6 \"G1 X5.\""},
                        Case{"CutInABlock", "G1 X57.0 ", 6, "last line, line 6 \"G1 X57.0 \", stops without its line end"},
                        Case{"BlockAfterTheEnd", "M30\nG1 X5.\n", 7, "line 7 \"G1 X5.\""},
                        Case{"EndWithoutItsLineEnd", "M30", 0, ""},
                        Case{"EndThenCommentsAndTapeMark", "M30\n(END)\n\n  \n%\n", 0, ""},
                        Case{"M2", "M2\n", 0, ""},
                        Case{"M3 0", "M3 0\n", 0, ""},
                        Case{"CommentCutShort", "M30\n(END OF PROG", 0, ""},
                        // The tail read for the last block grows past 64 KiB of
                        // comments, and stops at a megabyte that holds no block.
                        Case{"EndThenComments", "M30\n" + RepeatedLine("(NOTE 1)", 10000), 0, ""},
                        Case{"NoEndThenComments", "G1 X5.\n" + RepeatedLine("(NOTE 1)", 10000), 6,
                             "line 6 \"G1 X5.\""},
                        // A last line longer than the tail first read is read whole.
                        Case{"EndThenALongComment", "M30\n(SETUP SHEET " + std::string(2 * 1024 * 1024, 'X') + ")\n", 0, ""},
                        Case{"NoEndThenALongComment", "G1 X5.\n(SETUP SHEET " + std::string(2 * 1024 * 1024, 'X') + ")\n", 6,
                             "line 6 \"G1 X5.\""},
                        Case{"NoBlockInTheLastMegabyte", "G1 X5.\n" + std::string(2 * 1024 * 1024, '\n'),
                             6 + 1024 * 1024 + 1, "no block from line 1048583 to the program's end"}}) {
    for (const RuleSet rules : {RuleSet::kExact, RuleSet::kGcode}) {
      const std::string label = std::string(c.name) + (rules == RuleSet::kExact ? " exact" : " gcode");
      TempDir dir;
      WriteBytes(dir / "P.tap", start + c.rest);
      const Converted converted = Convert(dir / "P.tap", ControllerFormat::Fanuc, rules);
      ASSERT_TRUE(converted.result.ok()) << label << ": " << Failures(converted.result);
      std::vector<Finding> cut;
      for (const ProgramFindings& program : converted.result.findings.listed()) {
        for (const Finding& finding : program.kept) {
          if (finding.kind == FindingKind::kCutShort) cut.push_back(finding);
        }
      }
      if (c.lastBlock == 0) {
        EXPECT_TRUE(cut.empty()) << label << ": " << (cut.empty() ? "" : FindingText(cut[0]));
        continue;
      }
      ASSERT_EQ(cut.size(), 1u) << label;
      EXPECT_EQ(cut[0].inputLine, c.lastBlock) << label;
      const std::string text = FindingText(cut[0]);
      EXPECT_NE(text.find(c.says), std::string::npos) << label << ": " << text;
      EXPECT_NE(text.find("cut short, or still being written"), std::string::npos) << label << ": " << text;
    }
  }
}

// The finding changes nothing written: a program that only lacks its end
// converts to the same bytes as before (under the exact rules, as the same
// program with its "M30", which is a start or end block there).
TEST(ProgramEnd, TheFindingChangesNothingWritten) {
  TempDir dir;
  const std::string body = "G1 X1.\nG1 X57.0 ";
  WriteBytes(dir / "CUT.tap", body);
  WriteBytes(dir / "WHOLE.tap", body + "\nM30\n");
  const Converted cut = Convert(dir / "CUT.tap", ControllerFormat::Fanuc, RuleSet::kExact);
  const Converted whole = Convert(dir / "WHOLE.tap", ControllerFormat::Fanuc, RuleSet::kExact);
  ASSERT_TRUE(cut.result.ok()) << Failures(cut.result);
  const auto cutShort = [](const RunResult& result) {
    std::size_t found = 0;
    for (const ProgramFindings& program : result.findings.listed()) {
      for (const Finding& finding : program.kept) found += finding.kind == FindingKind::kCutShort;
    }
    return found;
  };
  EXPECT_EQ(cutShort(cut.result), 1u);
  EXPECT_EQ(cutShort(whole.result), 0u);
  EXPECT_EQ(cut.output, whole.output);
  EXPECT_NE(cut.output.find("G1 X57.0 \r\n"), std::string::npos);
}

// --- The workshop's own shape under both rule sets -----------------------------

struct WorkshopProgram {
  fs::path input;
  fs::path templates;
  bool sameHeight;  // its first "G0 G90 Z" block holds its G43 block's height
};

// What a header's number says: "01" and "1.", "50." and "50.0" alike; nothing where the header has none.
std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::stod(*text);
}

// The moves that cut (G1, G2, G3, cycles) of lines `from` to `to`.
std::vector<test_support::Move> CuttingMoves(const std::vector<std::string>& lines, std::size_t from, std::size_t to,
                                            bool siemens) {
  std::vector<test_support::Move> cutting;
  for (test_support::Move move : MovesOf(lines, from, to, siemens)) {
    if (!move.motion || *move.motion == 0) continue;
    // A cycle cuts at its X and Y, to its own depth from its R plane: where
    // the tool stood in Z before it is its approach, not its cut.
    if (*move.motion > 70) move.end[2].reset();
    cutting.push_back(move);
  }
  return cutting;
}

// Programs of the workshop's own shape: both rule sets give the same tool,
// speed, direction and H register, and the same cuts. The height is the
// same where the program's first "G0 G90 Z" block is at its G43 block's
// height, as in the shape the text rules were made for; in the reviewed
// golden programs it is not ("G43 Z50. H1", then "G0 G90 Z5."): there the
// text rules' header takes 5.0 from the "G0 G90 Z" block, the G-code rules'
// 50. from the G43 block, and the rapid moves differ (the text rules drop
// "G0 G90 Z5." and turn "G43 Z50. H1" into "G0 Z50."), while the G-code
// rules' moves are the program's own.
TEST(GcodeRules, OnTheWorkshopsShapeBothRuleSetsAgree) {
  const fs::path golden = kSource / "tests/golden";
  std::vector<WorkshopProgram> programs = {{kOtherShapes / "workshop_shape.tap", kShippedTemplates, true}};
  for (const char* name : {"workshop_pocket", "several_tools"}) {
    for (const auto& entry : fs::directory_iterator(golden / name / "input")) {
      programs.push_back({entry.path(), golden / name / "templates", false});
    }
  }
  for (const WorkshopProgram& program : programs) {
    const std::vector<std::string> input = SplitLines(ReadBytes(program.input));
    std::size_t g43 = 0;
    std::string firstRapidHeight;
    std::string firstSpeed;  // the workshop's "S1000 M3"
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (g43 == 0 && input[i].rfind("G43 Z", 0) == 0) g43 = i + 1;
      if (firstRapidHeight.empty() && input[i].rfind("G0 G90 Z", 0) == 0) firstRapidHeight = input[i].substr(8);
      if (firstSpeed.empty() && (HasToken(input[i], "M3") || HasToken(input[i], "M03"))) {
        firstSpeed = NumberOf(input[i], 'S').value_or("");
      }
    }
    for (ControllerFormat format : kTemplateFormats) {
      SCOPED_TRACE(program.input.string() + " " + std::string(Caption(format)));
      const Converted exact = Convert(program.input, format, RuleSet::kExact, program.templates);
      const Converted gcode = Convert(program.input, format, RuleSet::kGcode, program.templates);
      ASSERT_TRUE(exact.result.ok() && gcode.result.ok()) << Failures(exact.result) << Failures(gcode.result);
      EXPECT_TRUE(gcode.result.findings.empty()) << FindingsReport(gcode.result.findings);
      const std::vector<std::string> exactLines = SplitLines(exact.output);
      const std::vector<std::string> gcodeLines = SplitLines(gcode.output);
      const Header e = ReadHeader(exactLines, format);
      const Header g = ReadHeader(gcodeLines, format);
      EXPECT_EQ(Number(e.tool), Number(g.tool));
      EXPECT_EQ(e.direction, g.direction);
      if (format == ControllerFormat::Kavrel) {
        // The text rules copy Kavrel's "M03 S12000" as it stands; the G-code
        // rules fill it with the program's speed.
        EXPECT_EQ(Number(e.speed), 12000.0);
        EXPECT_EQ(Number(g.speed), std::stod(firstSpeed));
      } else {
        EXPECT_EQ(Number(e.speed), Number(g.speed));
      }
      if (format != ControllerFormat::Siemens) {
        EXPECT_EQ(Number(e.hRegister), Number(g.hRegister));
      }
      EXPECT_EQ(Number(g.height), Number(NumberOf(input[g43 - 1], 'Z')));
      EXPECT_EQ(Number(e.height), Number(firstRapidHeight));
      if (program.sameHeight) {
        EXPECT_EQ(Number(e.height), Number(g.height));
      }

      const std::size_t footer = FooterLines(program.templates, format);
      const std::vector<test_support::Move> inputMoves = MovesOf(input, g43, input.size());
      const bool siemens = format == ControllerFormat::Siemens;
      const std::vector<test_support::Move> gcodeMoves =
          MovesOf(gcodeLines, g.toolLength + 1, gcodeLines.size() - footer, siemens);
      if (const auto difference = CompareMoves(inputMoves, gcodeMoves)) ADD_FAILURE() << *difference;
      const auto exactCuts = CuttingMoves(exactLines, e.toolLength + 1, exactLines.size() - footer, siemens);
      const auto gcodeCuts = CuttingMoves(gcodeLines, g.toolLength + 1, gcodeLines.size() - footer, siemens);
      if (const auto difference = CompareMoves(gcodeCuts, exactCuts)) ADD_FAILURE() << *difference;
    }
  }
}

// --- What the template viewer says -----------------------------------------------

TEST(GcodeRules, NamesTheTemplateLinesItFills) {
  const std::string fanuc = ReadBytes(kShippedTemplates / "fanuc.h");
  const auto filled = GcodeFilledLines(ControllerFormat::Fanuc, fanuc);
  const std::vector<std::string> lines = SplitLines(fanuc);
  std::vector<std::string> marked;
  for (const auto& [number, note] : filled) marked.push_back(lines[number - 1]);
  EXPECT_EQ(marked, (std::vector<std::string>{"T01 M06", "G43 Z H01", "M03 S"}));
  EXPECT_NE(filled[1].second.find("H its H register"), std::string::npos);
  EXPECT_TRUE(GcodeFilledLines(ControllerFormat::UserDefine, fanuc).empty());
  const auto kavrel = GcodeFilledLines(ControllerFormat::Kavrel, ReadBytes(kShippedTemplates / "kavrel.h"));
  ASSERT_EQ(kavrel.size(), 4u) << "program number, tool call, its fixed M03 S12000, tool length";
  EXPECT_NE(kavrel[2].second.find("fixed"), std::string::npos) << kavrel[2].second;
}

}  // namespace
}  // namespace trelvane

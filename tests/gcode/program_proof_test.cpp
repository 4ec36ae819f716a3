#include "gcode/program_proof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {
namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t to = std::min(text.find('\n', from), text.size());
    lines.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return lines;
}

// Feeds both programs, one line of each in turn, and returns the verdict.
struct Verdict {
  std::optional<ProofDifference> difference;
  std::optional<ProofNote> coolant;
};
Verdict Prove(std::string_view input, std::string_view output, ProofOptions options = {}) {
  ProgramProof proof(options);
  const std::vector<std::string_view> in = Lines(input);
  const std::vector<std::string_view> out = Lines(output);
  for (std::size_t i = 0; i < std::max(in.size(), out.size()); ++i) {
    if (i < in.size()) proof.Input(in[i], i + 1);
    if (i < out.size()) proof.Output(out[i], i + 1);
  }
  if (!proof.difference()) proof.Finish();
  return {proof.difference(), proof.coolant()};
}

// The verdict refuses the output at these lines (0: any line), saying
// `says` of what the output does there.
::testing::AssertionResult RefusedAt(const Verdict& v, std::uint64_t inputLine, std::uint64_t outputLine,
                                     std::string_view says) {
  if (!v.difference) return ::testing::AssertionFailure() << "not refused";
  const ProofDifference& d = *v.difference;
  if ((inputLine != 0 && d.inputLine != inputLine) || (outputLine != 0 && d.outputLine != outputLine) ||
      d.output.find(says) == std::string::npos) {
    return ::testing::AssertionFailure() << "refused at lines " << d.inputLine << " and " << d.outputLine << ": "
                                         << d.input << " / " << d.output;
  }
  return ::testing::AssertionSuccess();
}

// A Haas program as a CAM post writes it.
const char* const kInput =
    "%\n"                            // 1
    "O1001 (PART)\n"                 // 2
    "G90 G94 G17\n"                  // 3
    "G21\n"                          // 4
    "G53 G0 Z0.\n"                   // 5
    "T1 M6\n"                        // 6
    "S12000 M3\n"                    // 7
    "G54\n"                          // 8
    "M8\n"                           // 9
    "G0 X10. Y10.\n"                 // 10
    "G43 Z15. H1\n"                  // 11
    "G0 Z5.\n"                       // 12
    "G1 Z-1. F300.\n"                // 13
    "X50.\n"                         // 14
    "G2 X60. Y20. I0 J10.\n"         // 15
    "G1 Y50.\n"                      // 16
    "G0 Z15.\n"                      // 17
    "M5\n"                           // 18
    "M9\n"                           // 19
    "G53 G0 Z0.\n"                   // 20
    "M30\n"                          // 21
    "%\n";                           // 22

// The same program as the Fanuc header and footer convert it.
const char* const kOutput =
    "%\n"                            // 1
    "O1000\n"                        // 2
    "G21 G17 G40 G49 G80 G90\n"      // 3
    "G91 G28 Z0.\n"                  // 4
    "T1 M06\n"                       // 5
    "G54 G90 G00 X0. Y0.\n"          // 6
    "G94\n"                          // 7
    "G0 X10. Y10.\n"                 // 8
    "G43 Z15. H1\n"                  // 9
    "M03 S12000\n"                   // 10
    "M08\n"                          // 11
    "G0 Z5.\n"                       // 12
    "G1 Z-1. F300.\n"                // 13
    "X50.\n"                         // 14
    "G2 X60. Y20. I0 J10.\n"         // 15
    "G1 Y50.\n"                      // 16
    "G0 Z15.\n"                      // 17
    "M09\n"                          // 18
    "M05\n"                          // 19
    "G91 G28 Z0.\n"                  // 20
    "G91 G28 X0. Y0.\n"              // 21
    "G90\n"                          // 22
    "M30\n"                          // 23
    "%\n";                           // 24

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ProgramProofTest, AConversionThatRunsAsItsInputPasses) {
  const Verdict v = Prove(kInput, kOutput);
  EXPECT_FALSE(v.difference) << v.difference->input << " / " << v.difference->output;
  EXPECT_FALSE(v.coolant);
}

// Each change to the output, the lines the proof must name, and a word of
// what it must say of the output.
struct Fault {
  const char* what;
  std::string output;
  std::uint64_t inputLine, outputLine;
  const char* says;
};

TEST(ProgramProofTest, RefusesTheFirstDifferenceNamingBothLines) {
  const std::string out = kOutput;
  const std::vector<Fault> faults = {
      {"a deleted move", Replace(out, "X50.\n", ""), 14, 14, "arc"},
      {"a changed H", Replace(out, "G43 Z15. H1", "G43 Z15. H2"), 11, 9, "H2"},
      {"two swapped blocks", Replace(out, "X50.\nG2 X60. Y20. I0 J10.\n", "G2 X60. Y20. I0 J10.\nX50.\n"), 14, 14, "arc"},
      {"a lost retract", Replace(out, "G0 Z15.\nM09", "M09"), 17, 19, "reference"},
      {"another speed at the cut", Replace(out, "M03 S12000", "M03 S8000"), 7, 10, "S8000"},
      {"reverse at the cut", Replace(out, "M03 S12000", "M04 S12000"), 7, 10, "M4"},
      {"another work offset", Replace(out, "G54 G90 G00 X0. Y0.\nG94\n", "G55 G90 G00 X0. Y0.\nG94\n"), 13, 13, "G55"},
      {"inch", Replace(out, "G21 G17", "G20 G17"), 13, 13, "G20"},
      {"the footer cuts", Replace(out, "G91 G28 X0. Y0.", "G1 X0. Y0. F500"), 20, 21, "feed"},
      {"a rotation left on", Replace(out, "G0 X10. Y10.\n", "G68 X0 Y0 R30.\nG0 X10. Y10.\n"), 13, 14, "rotation"},
      {"cutter compensation left on", Replace(out, "G0 X10. Y10.\n", "G41 D1\nG0 X10. Y10.\n"), 13, 14, "G41"},
      {"an unmodelled block dropped", Replace(out, "G1 Y50.", "#1=2\nG1 Y50."), 16, 16, "#1=2"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    EXPECT_TRUE(RefusedAt(Prove(kInput, f.output), f.inputLine, f.outputLine, f.says));
  }
}

// The faults the G-code rules wrote on real programs.
TEST(ProgramProofTest, RefusesAnUncompensatedRapid) {
  // Haas: "G43 H2" without Z, then "G0 Z.1"; the rules wrote the rapid
  // before the header's G43 line, under the header's G49.
  const char* in = "G20 G90 G17\nT2 M6\nS5000 M3\nG54 G0 X1. Y1.\nG43 H2\nG0 Z.1\nG1 Z-.1 F10.\nX2.\nM30";
  const char* out = "G20 G17 G40 G49 G80 G90\nT2 M06\nG54 G90 G00 X1. Y1.\nG0 Z.1\nG43 Z.1 H2\nM03 S5000\nG1 Z-.1 F10.\nX2.\nM30";
  const Verdict v = Prove(in, out);
  ASSERT_TRUE(RefusedAt(v, 0, 4, "no length offset"));
  EXPECT_NE(v.difference->input.find("H2"), std::string::npos) << v.difference->input;
}

TEST(ProgramProofTest, RefusesLostRetractsAndLabelsOfSubprograms) {
  const char* in =
      "G21 G90 G17\nT1 M6\nS8000 M3\nG54 G0 X0 Y0\nG43 Z50. H1\nG1 Z5. F500\nM98 P2001\nG53 G0 Z0.\nG55 G0 X0 Y0\n"
      "G0 Z5.\nM98 P2001\nG53 G0 Z0.\nM30\nO2001\nG1 Z-1. F200\nX10.\nG0 Z5.\nM99\n%";
  // The rules dropped the retract between the vises and the label.
  const char* out =
      "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G0 X0 Y0\nG43 Z50. H1\nM03 S8000\nG1 Z5. F500\nM98 P2001\nG55 G0 X0 Y0\n"
      "G0 Z5.\nM98 P2001\nM05\nG91 G28 Z0.\nM30\n%";
  const Verdict v = Prove(in, out);
  EXPECT_TRUE(RefusedAt(v, 8, 8, ""));
  // With the retract kept, the missing label is still found.
  const char* keptRetracts =
      "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G0 X0 Y0\nG43 Z50. H1\nM03 S8000\nG1 Z5. F500\nM98 P2001\nG53 G0 Z0.\n"
      "G55 G0 X0 Y0\nG0 Z5.\nM98 P2001\nG53 G0 Z0.\nM30\n%";
  const Verdict labels = Prove(in, keptRetracts);
  ASSERT_TRUE(labels.difference);
  EXPECT_NE(labels.difference->input.find("O2001"), std::string::npos) << labels.difference->input;
  // And with the subprogram after the footer's end, it passes.
  const std::string whole = std::string(keptRetracts, std::strlen(keptRetracts) - 1) +
                            "O2001\nG1 Z-1. F200\nX10.\nG0 Z5.\nM99\n%";
  const Verdict passes = Prove(in, whole);
  EXPECT_FALSE(passes.difference) << passes.difference->input << " / " << passes.difference->output;
}

TEST(ProgramProofTest, RefusesAModeWhoseCancelWasDropped) {
  const char* in = "G21 G90 G17\nT1 M6\nS9000 M3\nG54\nG68 X0 Y0 R30.\nG43 Z50. H1\nG69\nG0 X0 Y0\nG1 Z-1. F100\nX10.\nM30";
  const char* out = "G21 G17 G40 G49 G80 G90\nT1 M06\nG54\nG68 X0 Y0 R30.\nG43 Z50. H1\nM03 S9000\nG0 X0 Y0\nG1 Z-1. F100\nX10.\nM30";
  const Verdict v = Prove(in, out);
  EXPECT_TRUE(RefusedAt(v, 9, 8, "rotation"));
}

TEST(ProgramProofTest, RefusesSpindleStatesTheInputNeverRuns) {
  // A probe: the input never starts the spindle; the Kavrel header's fixed
  // line does.
  const char* probe = "G21 G90 G17\nT1 M6\nG54 G0 X0 Y0\nG43 Z50. H1\nG1 Z5. F500\nX10.\nM30";
  const char* spun = "G17 G21 G40 G49 G80 G90\nT1 M06\nG90 G54\nM03 S12000\nG43 H1 Z50.\nG0 X0 Y0\nM05\nG1 Z5. F500\nX10.\nM30";
  Verdict v = Prove(probe, spun);
  EXPECT_TRUE(RefusedAt(v, 0, 4, "S12000 M3"));
  // M4 moved before the header's tool-length line, which the header's M3 overrides.
  const char* reverse = "G21 G90 G17\nT1 M6\nS12000 M3\nM4\nG54 G0 X0 Y0\nG43 Z50. H1\nG1 Z5. F500\nX10.\nM30";
  const char* forward = "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G0 X0 Y0\nM4\nG43 Z50. H1\nM03 S12000\nG1 Z5. F500\nX10.\nM30";
  v = Prove(reverse, forward);
  ASSERT_TRUE(v.difference);
  EXPECT_NE(v.difference->input.find("M4"), std::string::npos) << v.difference->input;
}

TEST(ProgramProofTest, AnXyFeedAtMachineHomeIsNoCut) {
  // Fusion's Haas post: a feed in X and Y with Z at machine home, then G43.
  const char* in = "G20 G90 G17\nG53 G0 Z0.\nT10 M6\nS5000 M3\nG54\nG1 X7.1884 Y0.159 F650.\nG0 G43 Z0.6 H10\n"
                   "G1 Z-.1 F20.\nX8.\nM30";
  const char* out = "G20 G17 G40 G49 G80 G90\nG91 G28 Z0.\nT10 M06\nG54\nG90 G1 X7.1884 Y0.159 F650.\nG0 G43 Z0.6 H10\n"
                    "M03 S5000\nG1 Z-.1 F20.\nX8.\nM30";
  const Verdict v = Prove(in, out);
  EXPECT_FALSE(v.difference) << v.difference->input << " / " << v.difference->output;
}

TEST(ProgramProofTest, CoolantThatDiffersIsANoteNotARefusal) {
  const Verdict v = Prove(kInput, Replace(kOutput, "M08\n", ""));
  EXPECT_FALSE(v.difference);
  ASSERT_TRUE(v.coolant);
  EXPECT_EQ(v.coolant->inputLine, 13u);
  EXPECT_NE(v.coolant->text.find("M8"), std::string::npos) << v.coolant->text;
}

// What the program leaves unsaid the header may set; what it says holds: an
// axis it never moved, coolant it never set, a length offset before its first
// G43 (none, as a control starts).
TEST(ProgramProofTest, WhatTheProgramLeavesUnsaidTheHeaderMaySet) {
  const char* in = "G21 G90 G17\nT1 M6\nS8000 M3\nG54\nG0 Z50.\nG43 Z5. H1\nG1 Z-1. F100\nX10.\nM30";
  const char* out = "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G90 G00 X0. Y0.\nG0 Z50.\nG43 Z5. H1\nM03 S8000\nM08\n"
                    "G1 Z-1. F100\nX10.\nM30";
  const Verdict v = Prove(in, out);
  EXPECT_FALSE(v.difference) << v.difference->input << " / " << v.difference->output;
  EXPECT_FALSE(v.coolant);
  // The program put X and Y somewhere: the header's X0. Y0. is then another place.
  const char* placed = "G21 G90 G17\nT1 M6\nS8000 M3\nG54 G0 X5. Y5.\nG43 Z5. H1\nG1 Z-1. F100\nX10.\nM30";
  const char* moved = "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G90 G00 X0. Y0.\nG43 Z5. H1\nM03 S8000\n"
                      "G1 Z-1. F100\nX10.\nM30";
  EXPECT_TRUE(RefusedAt(Prove(placed, moved), 0, 0, "X0"));
  // Coolant the program sets and the output turns off is a note.
  const Verdict off = Prove("G21 G90 G17\nT1 M6\nS8000 M3\nM8\nG54 G0 X0 Y0\nG43 Z5. H1\nG1 Z-1. F100\nM30",
                            "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G90 G00 X0. Y0.\nG43 Z5. H1\nM03 S8000\nM09\n"
                            "G1 Z-1. F100\nM30");
  EXPECT_FALSE(off.difference) << off.difference->input << " / " << off.difference->output;
  EXPECT_TRUE(off.coolant);
}

TEST(ProgramProofTest, HEqualsTOnlyWhenTheUserSaysSo) {
  const char* in = "G21 G90 G17\nT3 M6\nS8000 M3\nG54 G0 X0 Y0\nG0 Z5.\nG1 Z-1. F100\nX10.\nM30";
  const char* out = "G21 G17 G40 G49 G80 G90\nT3 M06\nG54 G0 X0 Y0\nG43 Z5. H3\nM03 S8000\nG1 Z-1. F100\nX10.\nM30";
  EXPECT_TRUE(Prove(in, out).difference);
  ProofOptions options;
  options.lengthOffsetIsToolNumber = true;
  const Verdict v = Prove(in, out, options);
  EXPECT_FALSE(v.difference) << v.difference->input << " / " << v.difference->output;
}

TEST(ProgramProofTest, SeamComparesTheWholeStateWhereTheSharedBodyStarts) {
  // The start of each, then the seam: the body that follows is the same lines.
  const auto seam = [](std::string_view inStart, std::string_view outStart) {
    ProgramProof proof;
    std::uint64_t n = 0;
    for (std::string_view line : Lines(inStart)) proof.Input(line, ++n);
    const std::uint64_t inputLine = n + 1;
    n = 0;
    for (std::string_view line : Lines(outStart)) proof.Output(line, ++n);
    proof.Seam(inputLine, n + 1);
    // Both ends after it.
    proof.Input("M5", inputLine + 10);
    proof.Input("G91 G28 Z0.", inputLine + 11);
    proof.Input("M30", inputLine + 12);
    proof.Output("M05", n + 11);
    proof.Output("G91 G28 Z0.", n + 12);
    proof.Output("G91 G28 X0. Y0.", n + 13);
    proof.Output("M30", n + 14);
    proof.Finish();
    return proof.difference();
  };
  const char* in = "G21 G90 G17\nT1 M6\nS8000 M3\nG54 G0 X0 Y0\nG43 Z50. H1";
  EXPECT_FALSE(seam(in, "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G0 X0 Y0\nG43 Z50. H1\nM03 S8000"));
  const auto d = seam(in, "G21 G17 G40 G49 G80 G90\nT1 M06\nG54 G0 X0 Y0\nG43 Z50. H1\nM03 S8000\nG91");
  ASSERT_TRUE(d);
  EXPECT_NE(d->output.find("G91"), std::string::npos) << d->output;
  // A footer that cuts.
  ProgramProof proof;
  proof.Seam(1, 1);
  proof.Input("M30", 5);
  proof.Output("G90 G1 X0 Y0 F100", 5);
  proof.Output("M30", 6);
  proof.Finish();
  ASSERT_TRUE(proof.difference());
  EXPECT_EQ(proof.difference()->outputLine, 5u);
}

// The workshop's own start selects T0 after the tool change ("G54 G90 T0")
// and starts the spindle with "G97 S8000 M3"; the header writes neither
// block. The tool selected differs at the seam, which matters only where a
// later M6 without a T word takes it.
TEST(ProgramProofTest, ASelectedToolThatDiffersAtTheSeamCountsWhereAnM6TakesIt) {
  const auto prove = [](const std::vector<std::string_view>& body) {
    ProgramProof proof;
    std::uint64_t n = 0;
    for (std::string_view line : Lines("G40 G17 G80 G49\nT1 M6\nG54 G90 T0\nG0 X-14. Y-9.\nG43 Z50. H1\nG97 S8000 M3")) {
      proof.Input(line, ++n);
    }
    std::uint64_t m = 0;
    for (std::string_view line :
         Lines("G21 G17 G40 G49 G80 G90\nT01 M06\nG54 G90 G00 X0. Y0.\nG0 X-14. Y-9.\nG43 Z50. H1\nM03 S8000")) {
      proof.Output(line, ++m);
    }
    proof.Seam(n + 1, m + 1, "G0 G90 Z5.");
    for (std::string_view line : body) proof.SharedLine(line);
    proof.Input("M30", n + 10);
    proof.Output("M30", m + 10);
    proof.Finish();
    return proof.difference();
  };
  const auto passes = prove({"G1 Z-1. F150", "M5"});
  EXPECT_FALSE(passes) << passes->input << " / " << passes->output;
  // The same start run whole, as verify runs it: no units in the input, the
  // header's G21 in the output.
  const Verdict whole = Prove("G40 G17 G80 G49\nT1 M6\nG54 G90 T0\nG0 X-14. Y-9.\nG43 Z50. H1\nG97 S8000 M3\n"
                              "G0 G90 Z5.\nG1 Z-1. F150\nX14. F600\nM30",
                              "G21 G17 G40 G49 G80 G90\nT01 M06\nG54 G90 G00 X0. Y0.\nG0 X-14. Y-9.\nG43 Z50. H1\n"
                              "M03 S8000\nG0 G90 Z5.\nG1 Z-1. F150\nX14. F600\nM30");
  EXPECT_FALSE(whole.difference) << whole.difference->input << " / " << whole.difference->output;
  EXPECT_FALSE(prove({"T2", "M6"}));
  EXPECT_FALSE(prove({"T2 M6"}));
  const auto taken = prove({"G1 Z-1. F150", "M6"});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->inputLine, 7u);
  EXPECT_EQ(taken->outputLine, 7u);
  EXPECT_NE(taken->input.find("T0 selected"), std::string::npos) << taken->input;
  EXPECT_NE(taken->output.find("T1 selected"), std::string::npos) << taken->output;
}

}  // namespace
}  // namespace trelvane

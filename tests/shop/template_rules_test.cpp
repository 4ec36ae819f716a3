// The one classification of a header template's lines: which line is a
// marker of which kind for both rule sets, which plain lines the G-code
// rules fill besides, and what a line lacks for them to fill it.

#include "shop/template_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

using K = HeaderLineKind;
using M = MarkerKind;

struct LineCase {
  ControllerFormat format;
  const char* line;
  MarkerKind marker;     // what the exact rules see
  HeaderLineKind kind;   // what the G-code rules fill
  const char* lacks;     // what the G-code rules miss in it
};

TEST(HeaderTemplateLines, EachLineHasOneClassForBothRuleSets) {
  constexpr auto Kavrel = ControllerFormat::Kavrel;
  constexpr auto Fanuc = ControllerFormat::Fanuc;
  constexpr auto Siemens = ControllerFormat::Siemens;
  const LineCase cases[] = {
      // The format's markers, for both rule sets.
      {Fanuc, "O1000", M::None, K::kPlain, ""},  // Fanuc has no program-number marker
      {Fanuc, "G43 Z H01", M::ToolLength, K::kToolLength, ""},
      {Fanuc, "M03 S", M::Spindle, K::kSpindle, ""},
      {Kavrel, "G43 H1 Z", M::ToolLength, K::kToolLength, ""},
      {Kavrel, "O0001", M::ProgramNumber, K::kProgramNumber, ""},
      {Siemens, "G0 D1 M10 Z", M::ToolLength, K::kToolLength, ""},
      // Markers the G-code rules cannot fill: the exact rules fill them all the same.
      {Fanuc, "G43 H01 Z", M::None, K::kPlain, ""},  // not Fanuc's marker text
      {Kavrel, "G43 H1 Z", M::ToolLength, K::kToolLength, ""},
      {Fanuc, "M03 S M08", M::Spindle, K::kSpindle, ""},
      // Plain to the exact rules, filled by the G-code rules.
      {Fanuc, "T01 M06", M::None, K::kToolCall, ""},
      {Fanuc, "t1 m6", M::None, K::kToolCall, ""},
      {Kavrel, "M03 S12000", M::None, K::kSpindle, ""},  // a fixed spindle line
      {Kavrel, "S12000 M04", M::None, K::kSpindle, ""},
      // Plain to both.
      {Kavrel, "M03 S", M::None, K::kPlain, ""},  // Kavrel has no spindle marker; no speed of its own
      {Fanuc, "M08", M::None, K::kPlain, ""},
      {Fanuc, "T01", M::None, K::kPlain, ""},
      {Kavrel, "M03 S12000 #1", M::None, K::kPlain, ""},  // not readable: not filled
      {Fanuc, "M05 S12000", M::None, K::kPlain, ""},
      {Fanuc, "%", M::None, K::kPlain, ""},
  };
  for (const LineCase& c : cases) {
    const std::vector<HeaderLine> lines = ReadHeaderTemplate(c.format, std::string(c.line) + "\r\n");
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0].marker, c.marker) << c.line;
    EXPECT_EQ(lines[0].marker, ClassifyHeaderLine(c.format, c.line)) << c.line;
    EXPECT_EQ(lines[0].kind, c.kind) << c.line;
    EXPECT_EQ(lines[0].lacks, c.lacks) << c.line;
    EXPECT_EQ(lines[0].number, 1u);
  }
}

// What makes a template one the G-code rules cannot fill, in the order they name it.
TEST(HeaderTemplateLines, WhatALineLacksForTheGcodeRules) {
  struct LacksCase {
    ControllerFormat format;
    const char* line;
    const char* lacks;
    const char* role;
  };
  const LacksCase cases[] = {
      {ControllerFormat::Siemens, "M10 G0 D1 Z", "", "tool-length"},
      {ControllerFormat::Fanuc, "G43 Z H01", "", "tool-length"},
      {ControllerFormat::Mitsubishi, "M03 S", "", "spindle"},
      {ControllerFormat::Fanuc, "M03 S (SPEED)", "", "spindle"},
      {ControllerFormat::Siemens, "M03 S", "", "spindle"},
      // Fanuc's spindle marker "M03 S" inside a comment: no word at all.
      {ControllerFormat::Fanuc, "(M03 S)", "S word", "spindle"},
      {ControllerFormat::Fanuc, "M05 (M03 S)", "S word", "spindle"},
      {ControllerFormat::Fanuc, "S1 (M03 S)", "M03 or M04 word", "spindle"},
      // Kavrel's tool-length marker "G43 H1 Z" in a comment has no Z word.
      {ControllerFormat::Kavrel, "(G43 H1 Z)", "Z word", "tool-length"},
  };
  for (const LacksCase& c : cases) {
    const std::vector<HeaderLine> lines = ReadHeaderTemplate(c.format, c.line);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0].lacks, c.lacks) << c.line;
    EXPECT_EQ(lines[0].FillableByGcodeRules(), std::string_view(c.lacks).empty()) << c.line;
    EXPECT_EQ(lines[0].RoleName(), c.role) << c.line;
  }
}

TEST(HeaderTemplateLines, NotesAreLeftOutAndLinesKeepTheirNumbers) {
  const std::string bytes = "== A NOTE\r\nO1000\r\n\r\n== G43 Z H01\nG43 Z H01\rM03 S\r\nM08";
  const std::vector<HeaderLine> lines = ReadHeaderTemplate(ControllerFormat::Fanuc, bytes);
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> texts;
  for (const HeaderLine& line : lines) {
    numbers.push_back(line.number);
    texts.emplace_back(line.text);
  }
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{2, 3, 5, 6, 7}));
  EXPECT_EQ(texts, (std::vector<std::string>{"O1000", "", "G43 Z H01", "M03 S", "M08"}));
  // The exact rules visit the same lines with the same markers.
  std::vector<std::uint64_t> visited;
  ForEachHeaderLine(ControllerFormat::Fanuc, bytes, [&](std::uint64_t number, std::string_view t, MarkerKind marker) {
    visited.push_back(number);
    EXPECT_EQ(marker, lines[visited.size() - 1].marker) << t;
  });
  EXPECT_EQ(visited, numbers);
  EXPECT_TRUE(ReadHeaderTemplate(ControllerFormat::UserDefine, bytes).empty());
}

}  // namespace
}  // namespace trelvane

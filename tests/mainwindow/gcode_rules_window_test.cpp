// The rules programs are read with, chosen in the window: the check box in
// the format frame, what Convert writes under each, what the closing message
// says of a refusal, and what the viewers show under the rules chosen.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QTest>

#include <string>
#include <vector>

#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TRELVANE_SOURCE_DIR;

class GcodeRulesInTheWindow : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    // The shipped templates, as a workshop installs them beside the program.
    for (const auto& file : fs::directory_iterator(kSource / "templates")) {
      if (file.path().filename() != "CMakeLists.txt") fs::copy_file(file.path(), app() / file.path().filename());
    }
  }

  QCheckBox* Rules() { return Control<QCheckBox>("chkGcodeRules"); }

  // Converts the selected input programs, answering the closing message.
  AnsweredBox Convert() {
    ModalAnswerer answerer;
    ClickWidget(Button("cmdTransfer"));
    EXPECT_EQ(answerer.Boxes().size(), 1u);
    return answerer.Boxes().empty() ? AnsweredBox{} : answerer.Boxes()[0];
  }

  // What trelvane-cli writes for `input` under `rules`.
  std::string CommandLineOutput(const std::string& format, const std::string& rules, const std::string& input,
                                const std::string& lengthOffset = "as-written") {
    TempDir folder;
    ProcessResult run = RunProgram(TRELVANE_CLI, {"convert", "-f", format, "--rules", rules, "--length-offset",
                                                  lengthOffset, "-t", app().string(), "-o", folder.path().string(),
                                                  (work() / input).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(folder / (input.substr(0, input.size() - 4) + ".ncd"));
  }
};

TEST_F(GcodeRulesInTheWindow, TheCheckBoxChoosesTheRulesConvertWrites) {
  fs::copy_file(kSource / "tests/conversion/gcode_programs/haas_fusion_inch.tap", work() / "haas.tap");
  Open();
  QCheckBox* rules = Rules();
  ASSERT_NE(rules, nullptr);
  EXPECT_FALSE(rules->isChecked());
  // A screen reader hears the caption and what the box does.
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(rules);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("Read programs as G-code (any CAM post)"));
  EXPECT_TRUE(heard->text(QAccessible::Description).contains(QStringLiteral("first tool")));

  Option("optFanuc")->click();
  Select(InputList(), {0});
  // The text rules misfire on a Haas program, and the checks say so.
  EXPECT_TRUE(Convert().text.startsWith(QStringLiteral("Successfully Convert\n\nCheck before running")));
  EXPECT_EQ(ReadBytes(work() / "haas.ncd"), CommandLineOutput("fanuc", "exact", "haas.tap"));

  // Ticked with a click on the caption's second row, as a user reads it.
  const QPoint secondRow(rules->width() / 2, rules->height() - 4);
  QTest::mouseClick(rules, Qt::LeftButton, Qt::NoModifier, secondRow);
  ASSERT_TRUE(rules->isChecked());
  Select(InputList(), {0});
  EXPECT_EQ(Convert().text, QStringLiteral("Successfully Convert")) << "read as G-code, nothing is in doubt";
  const std::string gcode = ReadBytes(work() / "haas.ncd");
  EXPECT_EQ(gcode, CommandLineOutput("fanuc", "gcode", "haas.tap"));
  EXPECT_NE(gcode.find("G43 Z0.6 H1\r\nM03 S5000\r\n"), std::string::npos) << gcode;

  // The choice lives as long as the window: the next window starts with the exact rules.
  Open();
  EXPECT_FALSE(Rules()->isChecked());
}

TEST_F(GcodeRulesInTheWindow, AProgramTheRulesRefuseIsNamedWithWhatIsMissing) {
  WriteLines(work() / "hobby.tap", {"G21 G90", "M3 S10000", "G0 Z5.", "G1 Z-1. F300", "M30"});
  Open();
  ClickWidget(Rules());
  Option("optFanuc")->click();
  Select(InputList(), {0});
  const AnsweredBox box = Convert();
  EXPECT_TRUE(box.text.contains(QStringLiteral("hobby.tap"))) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(QStringLiteral("no tool call (a T word with M6) before its first cut at line 4")))
      << box.text.toStdString();
  EXPECT_FALSE(fs::exists(work() / "hobby.ncd"));
}

// "H register = tool number where the program has none": off at every
// start, open only while programs are read as G-code; ticked, a program
// that writes no G43 converts as the command line's --length-offset
// tool-number converts it.
TEST_F(GcodeRulesInTheWindow, TheLengthOffsetBoxSaysHIsTheToolNumber) {
  WriteLines(work() / "grbl.tap", {"G21 G90", "T2 M6", "M3 S10000", "G0 X0 Y0", "G0 Z5.", "G1 Z-1. F300", "M30"});
  Open();
  auto* lengthOffset = Control<QCheckBox>("chkLengthOffset");
  ASSERT_NE(lengthOffset, nullptr);
  EXPECT_FALSE(lengthOffset->isChecked());
  EXPECT_FALSE(lengthOffset->isEnabled()) << "only under the G-code rules";
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(lengthOffset);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("H register = tool number where the program has none"));
  EXPECT_TRUE(heard->text(QAccessible::Description).contains(QStringLiteral("first tool's number")));

  ClickWidget(Rules());
  ASSERT_TRUE(lengthOffset->isEnabled());
  Option("optFanuc")->click();
  Select(InputList(), {0});
  EXPECT_TRUE(Convert().text.contains(QStringLiteral("--length-offset tool-number")));
  EXPECT_FALSE(fs::exists(work() / "grbl.ncd"));

  ClickWidget(lengthOffset);
  ASSERT_TRUE(lengthOffset->isChecked());
  Select(InputList(), {0});
  EXPECT_EQ(Convert().text, QStringLiteral("Successfully Convert"));
  const std::string converted = ReadBytes(work() / "grbl.ncd");
  EXPECT_EQ(converted, CommandLineOutput("fanuc", "gcode", "grbl.tap", "tool-number"));
  EXPECT_NE(converted.find("G43 Z5. H2\r\nM03 S10000\r\n"), std::string::npos) << converted;

  // Back to the text rules: the box closes, and what it says no longer counts.
  ClickWidget(Rules());
  EXPECT_FALSE(lengthOffset->isEnabled());
  Open();
  EXPECT_FALSE(Control<QCheckBox>("chkLengthOffset")->isChecked());
}

TEST_F(GcodeRulesInTheWindow, TheViewersShowTheRulesChosen) {
  // A second program after the first's M30: the G-code rules keep it, and
  // say that its footer would never run.
  WriteLines(work() / "two.tap", {"T1 M6", "S1000 M3", "G43 Z5. H1", "G1 Z-1. F100", "M30", "G1 X5.", "%",
                                  "G1 X6.", "M30"});
  Open();
  ClickWidget(Rules());
  Option("optFanuc")->click();
  Select(InputList(), {0});
  Convert();

  Select(OutputList(), {0});
  ModalAnswerer answerer;
  frmView* viewer = View();
  ASSERT_NE(viewer, nullptr);
  auto* input = Find<ProgramView>(viewer, QStringLiteral("txtViewIn"));
  ASSERT_TRUE(input->MarkOf(4).has_value()) << "the M30 at line 5";
  EXPECT_TRUE(input->MarkOf(4)->contains(QStringLiteral("the footer included, never runs")));
  EXPECT_TRUE(input->MarkOf(6).has_value()) << "the % at line 7";
  EXPECT_FALSE(input->MarkOf(3).has_value());
  viewer->close();

  // The template viewer opened now marks the lines those rules fill.
  ClickWidget(Button("cmdFormat"));
  frmFormatView* templates = frmFormatView::Current();
  ASSERT_NE(templates, nullptr);
  auto* header = Find<ProgramView>(templates, QStringLiteral("txtHeader"));
  std::vector<std::uint64_t> marked;
  for (std::uint64_t line = 0; line < 20; ++line) {
    if (header->MarkOf(line)) marked.push_back(line + 1);
  }
  EXPECT_EQ(marked, (std::vector<std::uint64_t>{8, 10, 11})) << "T01 M06, G43 Z H01 and M03 S of fanuc.h";
  templates->close();
}

}  // namespace
}  // namespace trelvane::test_support

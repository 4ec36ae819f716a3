// The rules programs are read with, chosen in the window: the check box in
// the format frame, what Convert writes under each, what the closing message
// says of a refusal, and what the viewers show under the rules chosen.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QListWidget>
#include <QTest>

#include <string>
#include <vector>

#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/compare_labels.h"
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

// The compare view under the G-code rules, opened with Ctrl+L in the output
// list: the header's lines by their template line, those filled with the
// first tool naming the program's line, the body's as the program's own
// lines, the footer's by its template line; and each input line left out
// says which part of the program it was.
TEST_F(GcodeRulesInTheWindow, TheCompareViewLabelsAGcodeConversion) {
  fs::copy_file(kSource / "tests/conversion/gcode_programs/haas_fusion_inch.tap", work() / "haas.tap");
  Open();
  ClickWidget(Rules());
  Option("optFanuc")->click();
  Select(InputList(), {0});
  ASSERT_EQ(Convert().text, QStringLiteral("Successfully Convert"));

  ShowAndActivate(&window());
  QListWidget* outputs = OutputList();
  ASSERT_EQ(outputs->count(), 1);
  outputs->setFocus();
  outputs->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  QTest::keyClick(outputs, Qt::Key_L, Qt::ControlModifier);
  frmView* viewer = frmView::Current();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->CompareShown());
  ASSERT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
  auto* input = Find<ProgramView>(viewer, QStringLiteral("txtViewIn"));
  auto* output = Find<ProgramView>(viewer, QStringLiteral("txtViewOut"));
  ASSERT_GT(output->LineCount(), 20u);

  // Lines with labels of their own, found by their text.
  const auto outputLine = [&](const QString& text) {
    for (std::uint64_t k = 0; k < output->LineCount(); ++k) {
      if (output->LineText(k) == text) return k;
    }
    ADD_FAILURE() << text.toStdString() << " not in the converted program";
    return std::uint64_t{0};
  };
  struct Case {
    const char* line;
    const char* label;
  };
  for (const Case& c : {
           Case{"%", "header template line 4"},
           Case{"T1 M06", "header template line 8, filled with the first tool's tool call from input line 9"},
           Case{"G43 Z0.6 H1", "header template line 10, filled with the first tool's tool length from input line 15"},
           Case{"M03 S5000", "header template line 11, filled with the first tool's spindle start from input line 11"},
           Case{"N60 G0 Z0.2", "input line 16 as is"},
       }) {
    EXPECT_EQ(output->LabelText(outputLine(QString::fromLatin1(c.line))).toStdString(), c.label) << c.line;
  }
  EXPECT_TRUE(output->LabelText(output->LineCount() - 1).startsWith(QStringLiteral("footer template line ")));
  // Every line: a label of the G-code rules, and each is what they write there.
  bool inFooter = false;
  for (std::uint64_t k = 0; k < output->LineCount(); ++k) {
    const QString label = output->LabelText(k);
    SCOPED_TRACE(output->LineText(k).toStdString() + " -- " + label.toStdString());
    EXPECT_FALSE(label.contains(QStringLiteral("but the rules write")));
    EXPECT_FALSE(inFooter && !label.startsWith(QStringLiteral("footer template line "))) << "the footer ends it";
    inFooter = inFooter || label.startsWith(QStringLiteral("footer template line "));
    const QString asIs = QStringLiteral(" as is");
    if (label.startsWith(QStringLiteral("input line ")) && label.endsWith(asIs)) {
      const std::uint64_t from = label.mid(11, label.size() - 11 - asIs.size()).toULongLong();
      ASSERT_GE(from, 1u);
      EXPECT_EQ(output->LineText(k), input->LineText(from - 1));
    } else {
      EXPECT_TRUE(label.startsWith(QStringLiteral("header template line ")) ||
                  label.startsWith(QStringLiteral("footer template line ")) ||
                  label.contains(QStringLiteral("a block of the program's start kept")));
    }
  }
  // The input's side: the start's blocks the header says, the end's the footer says.
  EXPECT_EQ(input->LabelText(0), QStringLiteral("left out: a block of the program's start, which the header says"));
  EXPECT_EQ(input->LabelText(14), QStringLiteral("left out: a block of the program's start, which the header says; "
                                                 "fills output line %1 (the first tool)")
                                      .arg(outputLine(QStringLiteral("G43 Z0.6 H1")) + 1));
  EXPECT_EQ(input->LabelText(input->LineCount() - 1),
            QStringLiteral("left out: a block of the program's end, which the footer says"));
  viewer->close();
}

}  // namespace
}  // namespace trelvane::test_support

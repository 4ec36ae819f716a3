// The input and output viewer's compare view: every line of a conversion
// labelled with where it came from, as the rules made it, seen and heard.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/conversion_trace.h"
#include "shop/held_template.h"
#include "shop/template_rules.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "ui/qt_text.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::Find;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WaitFor;
using test_support::WriteBytes;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

const fs::path kAppFolder = TRELVANE_APP_FOLDER;  // the shipped templates, beside the built programs

Lines SplitLines(const std::string& bytes) {
  Lines lines;
  ForEachLineOf(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// What the window would convert with: `format` and `model` under `rules`, the shipped templates.
ConversionSettings Chosen(ControllerFormat format, const std::string& model = "", RuleSet rules = RuleSet::kExact) {
  ConversionSettings settings;
  settings.format = format;
  settings.modelName = model;
  settings.appFolder = kAppFolder;
  settings.rules = rules;
  return settings;
}

class CompareView : public test_support::WindowTest {
 protected:
  TempDir in, out;

  // Converts in/NAME with the shipped templates into out/, as Convert does.
  void Convert(ControllerFormat format, const std::string& name, const std::string& model = "") {
    ConversionSettings settings;
    settings.format = format;
    settings.modelName = model;
    settings.appFolder = kAppFolder;
    settings.outputFolder = out.path();
    ASSERT_TRUE(ConvertPrograms({{in / name, name}}, settings, NoWindow()).ok());
  }

  // The viewer on in/NAME and its ".ncd", with the compare view turned on
  // with its key and its labels worked out.
  frmView* ShowCompared(const std::string& name, ControllerFormat format, const std::string& model = "") {
    const std::string ncd = std::string(Stem(name)) + ".ncd";
    frmView* viewer = frmView::ShowFiles(in.path(), {{name, false}}, out.path(), {{ncd, true}});
    viewer->SetConversion(Chosen(format, model));
    test_support::ShowAndActivate(viewer);
    QTest::keyClick(viewer->focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(viewer->CompareShown());
    EXPECT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
    return viewer;
  }

  static ProgramView* Input(QWidget* viewer) { return Find<ProgramView>(viewer, "txtViewIn"); }
  static ProgramView* Output(QWidget* viewer) { return Find<ProgramView>(viewer, "txtViewOut"); }
};

// Every line of the shipped examples' conversion, in every format: each
// output line's label is what the rules did to make it (the trace's origin,
// whose line is the one the conversion wrote there), each input line's
// label what became of it.
TEST_F(CompareView, LabelsEveryLineOfTheExamplesConversionInEveryFormat) {
  for (ControllerFormat format : kAllFormats) {
    for (const char* example : {"contour.tap", "finish3d.tap", "pocket.tap"}) {
      SCOPED_TRACE(std::string(Caption(format)) + " " + example);
      fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / example, in / example,
                    fs::copy_options::overwrite_existing);
      Convert(format, example, "M1");
      const Lines input = SplitLines(ReadBytes(in / example));
      const Lines output = SplitLines(ReadBytes(out / (std::string(Stem(example)) + ".ncd")));

      // What the rules did, traced apart from the view.
      ConversionSettings settings;
      settings.format = format;
      settings.modelName = "M1";
      settings.appFolder = kAppFolder;
      ConversionTrace trace(settings, example);
      trace.Build(OpenFile(in / example));
      const TracedLineReader read = [&](LineIndex first, std::size_t count) {
        std::vector<TracedLine> lines;
        for (std::uint64_t i = first.value(); i < input.size() && lines.size() < count; ++i) lines.push_back({input[i], true});
        return lines;
      };
      const std::vector<OutputLineOrigin> origins = trace.OutputOrigins(LineNumber(1), output.size(), read);
      const std::vector<InputLineFate> fates = trace.InputFates(LineNumber(1), input.size(), read);
      ASSERT_EQ(origins.size(), output.size());
      ASSERT_EQ(fates.size(), input.size());

      frmView* viewer = ShowCompared(example, format, "M1");
      ASSERT_EQ(Output(viewer)->LineCount(), output.size());
      for (std::size_t k = 0; k < output.size(); ++k) {
        EXPECT_EQ(origins[k].written, output[k]) << "output line " << k + 1;
        EXPECT_EQ(Output(viewer)->LabelText(k), TextForDisplay(DescribeOrigin(origins[k])))
            << "output line " << k + 1;
      }
      for (std::size_t m = 0; m < input.size(); ++m) {
        EXPECT_EQ(Input(viewer)->LabelText(m), TextForDisplay(DescribeFate(fates[m]))) << "input line " << m + 1;
        // An input line that reached no output line says what left it out.
        if (fates[m].written.empty()) {
          EXPECT_TRUE(Input(viewer)->LabelText(m).startsWith("left out: holds"));
        }
      }
      viewer->close();
    }
  }
}

TEST_F(CompareView, TurnsOnAndOffFromTheMenuAndTheKeyAndIsHeardWithTheLine) {
  WriteLines(in / "P.tap", {"%", "G0 G90 Z50.", "G43 Z50. H1", "G97 S1000 M3", "G1 X10. F200", "M30", "%"});
  Convert(ControllerFormat::Fanuc, "P.tap");
  frmView* viewer = frmView::ShowFiles(in.path(), {{"P.tap", false}}, out.path(), {{"P.ncd", true}});
  viewer->SetConversion(Chosen(ControllerFormat::Fanuc));
  ProgramView* output = Output(viewer);
  ASSERT_FALSE(output->LabelsShown());
  const std::uint64_t body = output->LineCount() - 7 - 1;  // "G1 X10. F200", before the Fanuc footer's 7 lines
  ASSERT_EQ(output->LineText(body), QStringLiteral("G1 X10. F200"));
  const std::optional<int> rowBefore = output->RowOfLine(1);

  // Both panes' menus hold the toggle, with its key.
  QAction* toggle = viewer->compareAction();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  QTimer::singleShot(0, [&] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(toggle));
    menu->close();
  });
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), output->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(output->viewport(), &menuEvent);

  toggle->trigger();
  ASSERT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
  EXPECT_EQ(output->LabelText(body), QStringLiteral("input line 5 as is"));
  EXPECT_TRUE(Input(viewer)->LabelText(0).startsWith(QStringLiteral("left out: holds \"%\"")));
  // A label takes rows of its own under its line.
  ASSERT_TRUE(rowBefore && output->RowOfLine(1));
  EXPECT_GT(*output->RowOfLine(1), *rowBefore);

  // A screen reader hears the label with the line the caret is on.
  output->setFocus();
  output->GoToLine(LineIndex(body).Number());
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(output);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->text(QAccessible::Value), QStringLiteral("G1 X10. F200 \u2014 input line 5 as is"));
  QAccessibleTextInterface* text = heard->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text(0, text->characterCount()).contains(QStringLiteral("G1 X10. F200 \u2014 input line 5 as is\n")));
  // The caret stays in the line's text, whatever offset a reader sets.
  text->setCursorPosition(
      static_cast<int>(text->text(0, text->characterCount()).indexOf(QStringLiteral("input line 5 as is"))));
  EXPECT_EQ(output->Caret().line, body);
  EXPECT_EQ(output->Caret().column, QStringLiteral("G1 X10. F200").size());

  // The checks' findings stand on their lines, under the label.
  viewer->MarkLines({}, {{body + 1, QStringLiteral("a finding")}});
  EXPECT_EQ(output->LabelText(body), QStringLiteral("input line 5 as is") + QChar::LineSeparator +
                                         QStringLiteral("Check: a finding"));

  // The key turns it off again, in either pane.
  test_support::ShowAndActivate(viewer);
  Input(viewer)->setFocus();
  QTest::keyClick(Input(viewer), Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(viewer->CompareShown());
  EXPECT_FALSE(output->LabelsShown());
  EXPECT_TRUE(output->LabelText(body).isEmpty());
  EXPECT_EQ(heard->text(QAccessible::Value), QStringLiteral("G1 X10. F200"));
}

TEST_F(CompareView, AProgramNotMadeWithTheRulesChosenSaysSoOnItsLines) {
  WriteLines(in / "P.tap", {"%", "G0 G90 Z50.", "G97 S1000 M3", "G1 X10. F200", "M30"});
  Convert(ControllerFormat::Kavrel, "P.tap");
  frmView* viewer = ShowCompared("P.tap", ControllerFormat::Fanuc);
  int differing = 0;
  for (std::uint64_t k = 0; k < Output(viewer)->LineCount(); ++k) {
    differing += Output(viewer)->LabelText(k).contains(QStringLiteral("but the rules write")) ? 1 : 0;
  }
  EXPECT_GT(differing, 0);

  // Programs read as G-code: this one calls no tool, so the G-code rules
  // would not convert it, and every label says why.
  viewer->SetConversion(Chosen(ControllerFormat::Fanuc, "", RuleSet::kGcode));
  ASSERT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
  for (ProgramView* pane : {Input(viewer), Output(viewer)}) {
    const QString label = pane->LabelText(0);
    EXPECT_TRUE(label.startsWith(QStringLiteral("cannot compare: "))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("no tool call"))) << label.toStdString();
  }

  // No input program of its name: nothing to compare with, and it says so.
  WriteLines(out / "Q.ncd", {"O0001"});
  test_support::ModalAnswerer answer;  // the viewer says the input list is empty
  frmView* alone = frmView::ShowFiles(in.path(), {}, out.path(), {{"Q.ncd", true}});
  ASSERT_EQ(alone, viewer);
  ASSERT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
  EXPECT_EQ(Output(viewer)->LabelText(0), QStringLiteral("no input program to compare with"));
}

// A program of a few megabytes, read as it is shown and counted in the
// background: labels far down are worked out from the lines there, and the
// header's spindle marker names a block near the end.
TEST_F(CompareView, LabelsTheEndOfALargeProgram) {
  std::string tap = "%\r\n:0001\r\nG0 G90 Z50.\r\nG43 Z50. H1\r\nS9000 M3\r\n";
  for (int i = 0; i < 150000; ++i) tap += "X" + std::to_string(i % 997) + ". Y" + std::to_string(i) + ". Z-1.\r\n";
  WriteBytes(in / "A.tap", tap + "G1 X5. S100\r\nM30\r\n%\r\n");  // the S block is input line 150006
  Convert(ControllerFormat::Siemens, "A.tap");
  frmView* viewer = ShowCompared("A.tap", ControllerFormat::Siemens);
  ProgramView* output = Output(viewer);
  ProgramView* input = Input(viewer);
  ASSERT_TRUE(input->program()->HeldOpen());
  output->setFocus();
  QTest::keyClick(output, Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return output->program()->Counted() && input->program()->Counted(); }));
  ASSERT_TRUE(WaitFor([&] { return output->Caret().line + 1 == output->LineCount(); }));
  const std::uint64_t last = output->LineCount() - 1;
  EXPECT_TRUE(output->LabelText(last).startsWith(QStringLiteral("footer template line "))) << output->LabelText(last).toStdString();
  // Siemens' header: six plain lines, the tool-length marker's one line, the
  // spindle marker's two (input lines 5 and 150006), then M08.
  EXPECT_TRUE(output->LabelText(8).startsWith(
      QStringLiteral("spindle marker (header template line 11) filled from input line 150006")))
      << output->LabelText(8).toStdString();
  std::uint64_t cut = 0;
  for (std::uint64_t k = last; k > last - 30; --k) {
    if (output->LabelText(k) == QStringLiteral("input line 150006 cut by the spindle rule: \"X5. S100\" cut off its end")) {
      cut = k;
    }
  }
  ASSERT_NE(cut, 0u);
  EXPECT_EQ(output->LabelText(cut + 1), QStringLiteral("input line 150006 as is"));
  EXPECT_EQ(input->LabelText(150005),
            QStringLiteral("cut in output line %1 (spindle rule); as is in output line %2; fills output line 9 "
                           "(spindle marker, header template line 11)")
                .arg(cut + 1)
                .arg(cut + 2));
}

}  // namespace
}  // namespace trelvane

// The toolpath beside the text in the input and output viewer: drawn from
// the controller model, the picture and the caret following each other, the
// converted program marked where a machine would run it differently and on
// the blocks the exact rules changed, Escape stopping a drawing, and what a
// screen reader hears of it.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "shop/template_rules.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"
#include "viewers/toolpath_pane.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::Find;
using test_support::TempDir;
using test_support::WaitFor;
using test_support::WriteLines;

const fs::path kAppFolder = TRELVANE_APP_FOLDER;

// A 10 by 10 square cut at Z-1 with tool 1: line 7 is the first cut's
// plunge, lines 8 to 11 the square's sides.
const std::vector<std::string> kSquare = {
    "%",                  // 1
    "O0001",              // 2
    "T1 M6",              // 3
    "G90 G54 G0 X0 Y0",   // 4
    "G43 H1 Z5. S1000 M3",  // 5
    "G0 Z1.",             // 6
    "G1 Z-1. F100",       // 7
    "G1 X10.",            // 8
    "G1 Y10.",            // 9
    "G1 X0.",             // 10
    "G1 Y0.",             // 11
    "G0 Z5.",             // 12
    "M30",                // 13
    "%",                  // 14
};

class ViewerToolpath : public test_support::WindowTest {
 protected:
  TempDir in, out;

  // The viewer on in/NAME and out/OUTPUT with the toolpath turned on with
  // its key, both pictures drawn (and the output proven).
  frmView* ShowToolpaths(const std::string& name, const std::string& output, ControllerFormat format) {
    ConversionSettings chosen;
    chosen.format = format;
    chosen.appFolder = kAppFolder;
    return ShowToolpaths(name, output, chosen);
  }
  frmView* ShowToolpaths(const std::string& name, const std::string& output, const ConversionSettings& chosen) {
    frmView* viewer = frmView::ShowFiles(in.path(), {{name, false}}, out.path(), {{output, true}});
    viewer->SetConversion(chosen);
    test_support::ShowAndActivate(viewer);
    QTest::keyClick(viewer->focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(viewer->ToolpathShown());
    EXPECT_TRUE(WaitFor([&] { return Drawn(InPath(viewer)) && Drawn(OutPath(viewer)); }));
    return viewer;
  }

  static bool Drawn(ToolpathPane* pane) { return pane->picture() && !pane->Busy(); }
  static ToolpathPane* InPath(QWidget* viewer) { return Find<ToolpathPane>(viewer, "picViewIn"); }
  static ToolpathPane* OutPath(QWidget* viewer) { return Find<ToolpathPane>(viewer, "picViewOut"); }
  static ProgramView* InText(QWidget* viewer) { return Find<ProgramView>(viewer, "txtViewIn"); }

  // The middle one of the pixels that line `line` drew last, in the picture's pixels.
  static QPoint PixelOf(ToolpathPane* pane, std::uint64_t line) {
    const ToolpathPicture& picture = *pane->picture();
    std::vector<QPoint> drawn;
    for (int row = 0; row < picture.height(); ++row) {
      for (int column = 0; column < picture.width(); ++column) {
        if (picture.LineAt(column, row) == line) drawn.emplace_back(column, row);
      }
    }
    if (drawn.empty()) {
      ADD_FAILURE() << "line " << line << " drew nothing";
      return {};
    }
    return drawn[drawn.size() / 2];
  }
  // The same point in the canvas's coordinates, for a click.
  static QPoint PointOf(ToolpathPane* pane, std::uint64_t line) {
    const double ratio = pane->canvas()->devicePixelRatioF();
    const QPoint pixel = PixelOf(pane, line);
    return QPoint(int(pixel.x() / ratio), int(pixel.y() / ratio));
  }

  static QString Description(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
  }

  static int PixelsOf(const ToolpathPicture& picture, Rgb colour) {
    int count = 0;
    for (int row = 0; row < picture.height(); ++row) {
      for (int column = 0; column < picture.width(); ++column) count += picture.At(column, row) == colour;
    }
    return count;
  }
};

// The picture and the text follow each other: a click on a side of the
// square puts the caret on the line that cut it, and the caret's line is
// lit; the picture says in words what it shows.
TEST_F(ViewerToolpath, ClickingThePathMovesTheCaretAndTheCaretLightsThePath) {
  WriteLines(in / "square.tap", kSquare);
  WriteLines(out / "square.ncd", kSquare);
  frmView* viewer = ShowToolpaths("square.tap", "square.ncd", ControllerFormat::Fanuc);
  ToolpathPane* pane = InPath(viewer);

  for (std::uint64_t line : {8u, 10u}) {
    QTest::mouseClick(pane->canvas(), Qt::LeftButton, {}, PointOf(pane, line));
    EXPECT_EQ(InText(viewer)->Caret().line + 1, line);
    EXPECT_TRUE(InText(viewer)->hasFocus());
  }
  InText(viewer)->GoToLine(LineNumber(9));
  EXPECT_EQ(pane->highlightLine(), 9u);
  // A click on the white around the path finds nothing and leaves the caret.
  QTest::mouseClick(pane->canvas(), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(InText(viewer)->Caret().line + 1, 9u);

  EXPECT_EQ(pane->canvas()->accessibleName(), "Input toolpath");
  const QString description = Description(pane->canvas());
  EXPECT_TRUE(description.contains("top view")) << description.toStdString();
  EXPECT_TRUE(description.contains("X 0 to 10")) << description.toStdString();
  EXPECT_TRUE(description.contains("first cut")) << description.toStdString();
  EXPECT_TRUE(pane->BarText().contains("moves")) << pane->BarText().toStdString();
}

// The converted program is proven against its input: a real conversion runs
// the same, and the bar says so.
TEST_F(ViewerToolpath, SaysAConversionRunsAsItsProgram) {
  WriteLines(in / "square.tap", kSquare);
  ConversionSettings settings;
  settings.format = ControllerFormat::Fanuc;
  settings.appFolder = kAppFolder;
  settings.outputFolder = out.path();
  ASSERT_TRUE(ConvertPrograms({{in / "square.tap", "square.tap"}}, settings, NoWindow()).ok());
  frmView* viewer = ShowToolpaths("square.tap", "square.ncd", ControllerFormat::Fanuc);
  ToolpathPane* output = OutPath(viewer);
  EXPECT_TRUE(WaitFor([&] { return output->BarText().contains("Runs as the program it came from"); }))
      << output->BarText().toStdString();
  EXPECT_EQ(output->differsFrom(), 0u);
  EXPECT_EQ(PixelsOf(*output->picture(), kWarningColour), 0);
}

// An output with one move changed is drawn in the warning colour from that
// move, and the bar and the description say where it parts.
TEST_F(ViewerToolpath, MarksWhereTheOutputRunsDifferently) {
  WriteLines(in / "square.tap", kSquare);
  std::vector<std::string> changed = kSquare;
  changed[8] = "G1 Y12.";  // line 9
  WriteLines(out / "changed.ncd", changed);
  frmView* viewer = ShowToolpaths("square.tap", "changed.ncd", ControllerFormat::Fanuc);
  ToolpathPane* output = OutPath(viewer);
  EXPECT_TRUE(WaitFor([&] { return output->differsFrom() != 0 && Drawn(output); }));
  EXPECT_EQ(output->differsFrom(), 9u);
  EXPECT_TRUE(output->BarText().contains("differently from line 9")) << output->BarText().toStdString();
  EXPECT_TRUE(Description(output->canvas()).contains("differently from line 9"));
  EXPECT_EQ(output->picture()->At(PixelOf(output, 9).x(), PixelOf(output, 9).y()), kWarningColour);
  // Before the difference the path keeps its tool's colour.
  EXPECT_EQ(output->picture()->At(PixelOf(output, 8).x(), PixelOf(output, 8).y()), ToolColour(1));
  EXPECT_EQ(PixelsOf(*InPath(viewer)->picture(), kWarningColour), 0);
}

// The view's list turns the picture (and what is said of it); the wheel
// zooms in about the pointer and Fit shows the whole program again.
TEST_F(ViewerToolpath, ViewsZoomAndFit) {
  WriteLines(in / "square.tap", kSquare);
  WriteLines(out / "square.ncd", kSquare);
  frmView* viewer = ShowToolpaths("square.tap", "square.ncd", ControllerFormat::Fanuc);
  ToolpathPane* pane = InPath(viewer);

  auto* views = Find<QComboBox>(pane, "cboView");
  views->setCurrentIndex(views->findText("Front (XZ)"));
  emit views->activated(views->currentIndex());
  EXPECT_TRUE(WaitFor([&] { return Drawn(pane) && pane->picture()->fit().view == ToolpathView::kFront; }));
  EXPECT_TRUE(Description(pane->canvas()).contains("front view"));
  const double wholeScale = pane->picture()->fit().scale;

  const QPointF middle(pane->canvas()->width() / 2.0, pane->canvas()->height() / 2.0);
  QWheelEvent wheel(middle, pane->canvas()->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(pane->canvas(), &wheel);
  EXPECT_TRUE(WaitFor([&] { return Drawn(pane) && pane->picture()->fit().scale > 1.4 * wholeScale; }));
  EXPECT_TRUE(Description(pane->canvas()).contains("zoomed"));

  QTest::mouseClick(Find<QPushButton>(pane, "cmdFit"), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return Drawn(pane) && !Description(pane->canvas()).contains("zoomed"); }));
  EXPECT_DOUBLE_EQ(pane->picture()->fit().scale, wholeScale);
}

// A program the model cannot run is not drawn: the bar names its line.
TEST_F(ViewerToolpath, SaysWhyAProgramIsNotDrawn) {
  std::vector<std::string> macro = kSquare;
  macro[8] = "#100=12";
  WriteLines(in / "macro.tap", macro);
  WriteLines(out / "macro.ncd", kSquare);
  frmView* viewer = frmView::ShowFiles(in.path(), {{"macro.tap", false}}, out.path(), {{"macro.ncd", true}});
  test_support::ShowAndActivate(viewer);
  viewer->SetToolpathShown(true);
  ToolpathPane* pane = InPath(viewer);
  EXPECT_TRUE(WaitFor([&] { return !pane->Busy() && pane->BarText().contains("Not drawn"); }));
  EXPECT_TRUE(pane->BarText().contains("line 9")) << pane->BarText().toStdString();
  EXPECT_EQ(pane->picture(), nullptr);
}

// Under the exact rules the blocks the rules changed are marked: a header
// template holding a move puts that move in the warning colour in the
// converted program's picture, while the body copied as it stands keeps its
// colour and the input's picture has no mark; the bar and the description
// count the changed blocks that move the tool.
TEST_F(ViewerToolpath, MarksTheBlocksTheExactRulesChanged) {
  TempDir app;
  // A header with two rapids around its tool change (Z before it under no
  // tool, X and Y after it), which the proof takes as the machine's own.
  const std::vector<std::string> header = {"%", "O1000", "G21 G90 G17", "G0 X-20. Y-20. Z25.", "T01 M06", "G0 X-20. Y30.",
                                            "M03 S"};
  WriteLines(HeaderTemplatePath(app.path(), ControllerFormat::Fanuc), header);
  WriteLines(FooterTemplatePath(app.path(), ControllerFormat::Fanuc), {"M30", "%"});
  WriteLines(in / "square.tap", kSquare);
  ConversionSettings settings;
  settings.format = ControllerFormat::Fanuc;
  settings.appFolder = app.path();
  settings.outputFolder = out.path();
  ASSERT_TRUE(ConvertPrograms({{in / "square.tap", "square.tap"}}, settings, NoWindow()).ok());
  const std::string converted = test_support::ReadBytes(out / "square.ncd");
  ASSERT_EQ(converted.rfind(test_support::CrLf({header.begin(), header.end() - 1}), 0), 0u) << converted;
  // "G0 X-20. Y30.": drawn from where line 4 left the tool (line 4 itself
  // starts from nowhere known, so it draws nothing).
  const std::uint64_t headerMove = 6;
  // "G1 X10.", the square's first side, copied as it stands: its line in the output.
  const std::size_t side = converted.find("\r\nG1 X10.\r\n");
  ASSERT_NE(side, std::string::npos);
  const std::uint64_t bodySide = 2 + std::count(converted.begin(), converted.begin() + std::ptrdiff_t(side), '\n');

  frmView* viewer = ShowToolpaths("square.tap", "square.ncd", settings);
  ToolpathPane* output = OutPath(viewer);
  EXPECT_TRUE(WaitFor([&] { return !output->markedLines().empty() && Drawn(output); })) << output->BarText().toStdString();
  // The conversion runs as its input: the marks alone colour the path.
  EXPECT_TRUE(output->BarText().contains("Runs as the program it came from")) << output->BarText().toStdString();
  EXPECT_EQ(output->differsFrom(), 0u);
  ASSERT_FALSE(output->markedLines().empty());
  EXPECT_EQ(output->markedLines().front().first, LineNumber(1));
  EXPECT_GE(output->markedLines().front().last.value(), headerMove);
  ASSERT_TRUE(InText(viewer)->program());
  const QPoint onHeader = PixelOf(output, headerMove);
  EXPECT_EQ(output->picture()->At(onHeader.x(), onHeader.y()), kWarningColour);
  const QPoint onBody = PixelOf(output, bodySide);
  EXPECT_NE(output->picture()->At(onBody.x(), onBody.y()), kWarningColour);
  EXPECT_EQ(PixelsOf(*InPath(viewer)->picture(), kWarningColour), 0);
  EXPECT_EQ(InPath(viewer)->markedLines().size(), 0u);

  const std::uint64_t blocks = output->picture()->markedBlocks();
  EXPECT_GE(blocks, 1u);
  const QString said = blocks == 1 ? QString("The rules changed 1 block that moves the tool, marked.")
                                   : QString("The rules changed %1 blocks that move the tool, marked.").arg(blocks);
  EXPECT_TRUE(output->BarText().contains(said)) << output->BarText().toStdString();
  EXPECT_TRUE(Description(output->canvas()).contains(said)) << Description(output->canvas()).toStdString();
}

// A program that is not what the rules write from the input shown is not
// marked, and the bar says why.
TEST_F(ViewerToolpath, DoesNotMarkAProgramTheRulesDidNotWrite) {
  WriteLines(in / "square.tap", kSquare);
  WriteLines(out / "square.ncd", kSquare);
  frmView* viewer = ShowToolpaths("square.tap", "square.ncd", ControllerFormat::Fanuc);
  ToolpathPane* output = OutPath(viewer);
  EXPECT_TRUE(WaitFor([&] { return output->BarText().contains("not marked"); })) << output->BarText().toStdString();
  EXPECT_TRUE(output->markedLines().empty());
  EXPECT_EQ(PixelsOf(*output->picture(), kWarningColour), 0);
}

// Escape pressed in the viewer, wherever the focus is, stops a drawing under
// way: the input pane's drawing of a long program is held after its first
// progress, so Escape surely comes while it draws; the bar then says it
// stopped and the part drawn stays shown.
TEST_F(ViewerToolpath, EscapeStopsADrawing) {
  std::vector<std::string> big = {"%", "O0002", "T1 M6", "G90 G54 G0 X0 Y0 Z5.", "G1 Z-1. F100"};
  for (int i = 0; i < 200000; ++i) big.push_back("G1 X" + std::to_string(i % 97) + ". Y" + std::to_string(i % 89) + ".");
  big.push_back("M30");
  WriteLines(in / "big.tap", big);
  WriteLines(out / "big.ncd", kSquare);
  frmView* viewer = frmView::ShowFiles(in.path(), {{"big.tap", false}}, out.path(), {{"big.ncd", true}});
  test_support::ShowAndActivate(viewer);
  ToolpathPane* input = InPath(viewer);
  input->HoldDrawingsForTests(true);
  QTest::keyClick(viewer->focusWidget(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return input->DrawingHeldForTests(); }));
  EXPECT_TRUE(input->Busy());
  EXPECT_TRUE(WaitFor([&] { return input->BarText().contains("Drawing the toolpath: 0 %"); }))
      << input->BarText().toStdString();

  QWidget* focused = viewer->focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, InText(viewer));  // the text has the focus, not the picture
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !input->Busy() && input->BarText().contains("Stopped"); }))
      << input->BarText().toStdString();
  input->HoldDrawingsForTests(false);
  EXPECT_TRUE(input->BarText().contains("Stopped: the picture is not whole.")) << input->BarText().toStdString();
  ASSERT_NE(input->picture(), nullptr);
  EXPECT_EQ(input->picture()->summary().moves, 0u);  // stopped in the first pass, before any line drew
}

}  // namespace
}  // namespace trelvane

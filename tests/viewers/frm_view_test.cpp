/*
 * Checks the input and output viewer opened with frmView::ShowFiles, which takes an input folder
 * with a file list and an output folder with a file list and shows one program in each of two
 * ProgramView panes. The tests cover the fixed layout and focus order, the warning shown when an
 * input program cannot be read, and how a large program is read in the background while the two
 * panes follow each other block for block. MarkLines attaches check findings to output lines.
 */
#include "viewers/frm_view.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "viewers/program_view.h"

namespace trelvane {
namespace {

using test_support::Find;
using test_support::ModalAnswerer;
using test_support::TempDir;
using test_support::WriteBytes;
using test_support::WriteLines;

class InputOutputViewer : public test_support::WindowTest {
 protected:
  TempDir in, out;

  static QString In(QWidget* v) { return Find<ProgramView>(v, "txtViewIn")->Text(); }
  static QString Out(QWidget* v) { return Find<ProgramView>(v, "txtViewOut")->Text(); }
};

TEST_F(InputOutputViewer, LayoutFocusAndFrame) {
  WriteLines(in / "A.tap", {"G1"});
  WriteLines(out / "A.ncd", {"G1"});
  frmView* viewer = frmView::ShowFiles(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  EXPECT_EQ(viewer->size(), QSize(530, 384));  // 7944 x 5760 twips
  struct Place { const char* name; QRect rect; };
  for (const Place& p : {Place{"Frame1", {16, 16, 497, 353}}, Place{"lblViewIn", {16, 16, 49, 17}},
                         Place{"txtViewIn", {16, 32, 465, 129}}, Place{"lblViewOut", {16, 176, 57, 17}},
                         Place{"txtViewOut", {16, 192, 465, 145}}}) {
    QWidget* w = Find<QWidget>(viewer, p.name);
    ASSERT_NE(w, nullptr);
    // Labels keep their planned position and height but may be wider than planned when their text
    // needs more room in the font in use.
    if (qobject_cast<QLabel*>(w)) {
      // A caption wider than planned in this font reaches further right.
      EXPECT_EQ(w->pos(), p.rect.topLeft()) << p.name;
      EXPECT_EQ(w->height(), p.rect.height()) << p.name;
      EXPECT_EQ(w->width(), std::max(p.rect.width(), w->sizeHint().width())) << p.name;
    } else {
      EXPECT_EQ(w->geometry(), p.rect) << p.name;
    }
  }
  EXPECT_FALSE(viewer->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(viewer->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(viewer->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(viewer->parentWidget(), nullptr);
  EXPECT_EQ(Find<ProgramView>(viewer, "txtViewIn")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Find<ProgramView>(viewer, "txtViewIn")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // Focus starts in the input pane, and Tab moves it to the output pane.
  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtViewIn"));
  QTest::keyClick(viewer->focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtViewOut"));
}

TEST_F(InputOutputViewer, ProgramThatCannotBeShownLeavesItsBoxEmptyAndIsNamed) {
  WriteLines(out / "A.ncd", {"O0001"});
  ModalAnswerer answer;
  // A.tap is never written, so the input pane stays empty and a single "View" message names its
  // full path, while the output still shows.
  frmView* viewer = frmView::ShowFiles(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].title, "View");
  EXPECT_TRUE(answer.Boxes()[0].text.contains(QString::fromStdString((in / "A.tap").string())))
      << answer.Boxes()[0].text.toStdString();
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(In(viewer), "");
  EXPECT_EQ(Out(viewer), "O0001\n");
}

// A converted program a few megabytes long, as a 3D finishing program is:
// read as it is shown, the two panes kept on the same block.
TEST_F(InputOutputViewer, ALargeProgramIsShownBesideItsInputOnTheSameBlock) {
  std::string tap = "%\r\n:0001\r\nG0 G90 X0. Y0.\r\nG43 Z25. H1\r\nS9000 M3\r\n";
  std::string body;
  for (int i = 0; i < 150000; ++i) body += "X" + std::to_string(i % 997) + ". Y" + std::to_string(i) + ". Z-1.\r\n";
  WriteBytes(in / "A.tap", tap + body + "M30\r\n%\r\n");
  // The output has six lines before the body and the input has five, so each body block sits one
  // index further down in the output.
  WriteBytes(out / "A.ncd", "%\r\nO0001\r\n( A.ncd )\r\nG40 G49 G80\r\nG0 G90 X0. Y0.\r\nG43 Z25. H1\r\n" + body +
                                "M30\r\n%\r\n");
  ModalAnswerer answer;
  frmView* viewer = frmView::ShowFiles(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  ProgramView* input = Find<ProgramView>(viewer, "txtViewIn");
  ProgramView* output = Find<ProgramView>(viewer, "txtViewOut");
  EXPECT_TRUE(input->program()->HeldOpen());
  EXPECT_TRUE(input->MarginShown());
  EXPECT_TRUE(answer.Boxes().empty());

  // Straight after opening, both still being counted: the input goes to the
  // line as soon as it is counted, the output follows once its twin is.
  input->setFocus();
  input->GoToLine(LineNumber(100000));
  ASSERT_TRUE(test_support::WaitFor([&] { return input->Caret().line == 99999 && output->Caret().line == 100000; }));
  EXPECT_TRUE(input->LineText(99999).endsWith(". Y99994. Z-1."));
  EXPECT_EQ(output->LineText(output->Caret().line), input->LineText(99999));
  EXPECT_EQ(output->RowOfLine(output->Caret().line), input->RowOfLine(99999));
  // Ctrl+End reaches the last input index, 150006: 5 + 150000 + 2 lines, ending with the closing
  // "%". The output follows to its own last index, 150007.
  QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(test_support::WaitFor([&] { return input->program()->Counted() && input->Caret().line == 150006; }));
  EXPECT_EQ(input->LineText(input->Caret().line), "%");
  EXPECT_EQ(output->Caret().line, 150007u);

  // The checks of a conversion mark the lines they found something on.
  viewer->MarkLines({}, {{150004, "move left out: G1 X5. M3 was dropped as an end block"}});
  EXPECT_TRUE(output->MarkOf(150003).has_value());
  EXPECT_FALSE(input->MarkOf(150003).has_value());
}

}  // namespace
}  // namespace trelvane

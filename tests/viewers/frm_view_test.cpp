#include "viewers/frm_view.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::Find;
using test_support::ModalAnswerer;
using test_support::TempDir;
using test_support::WriteLines;

class InputOutputViewer : public test_support::WindowTest {
 protected:
  TempDir in, out;

  static QString In(QWidget* v) { return Find<QPlainTextEdit>(v, "txtViewIn")->toPlainText(); }
  static QString Out(QWidget* v) { return Find<QPlainTextEdit>(v, "txtViewOut")->toPlainText(); }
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
  EXPECT_EQ(Find<QPlainTextEdit>(viewer, "txtViewIn")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Find<QPlainTextEdit>(viewer, "txtViewIn")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtViewIn"));
  QTest::keyClick(viewer->focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtViewOut"));
}

TEST_F(InputOutputViewer, ProgramThatCannotBeShownLeavesItsBoxEmptyAndIsNamed) {
  WriteLines(out / "A.ncd", {"O0001"});
  ModalAnswerer answer;
  frmView* viewer = frmView::ShowFiles(in.path(), {{"A.tap", false}}, out.path(), {{"A.ncd", true}});
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].title, "View");
  EXPECT_TRUE(answer.Boxes()[0].text.contains(QString::fromStdString((in / "A.tap").string())))
      << answer.Boxes()[0].text.toStdString();
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(In(viewer), "");
  EXPECT_EQ(Out(viewer), "O0001\n");
}

}  // namespace
}  // namespace trelvane

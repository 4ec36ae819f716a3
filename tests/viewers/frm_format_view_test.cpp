/*
 * Checks the read-only window that shows one controller format's header and footer templates side
 * by side. Each test writes template files into a temporary folder, opens the window with
 * frmFormatView::Open for a format and that folder, then reads the two ProgramView boxes and the
 * group box caption back by object name. The checks cover the text as loaded, the fixed layout,
 * the warning for a missing template, the marks added under the G-code rules, scrolling, and
 * keyboard handling. frmFormatView::Current reports the open window and is null once Exit has
 * closed it.
 */
#include "viewers/frm_format_view.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "viewers/program_view.h"

namespace trelvane {
namespace {

using test_support::Find;
using test_support::ModalAnswerer;
using test_support::TempDir;
using test_support::WriteLines;

// app is a fresh temporary folder for each test, passed to Open as the application folder where
// the templates are looked up; the helpers find widgets by object name, so renaming a widget fails
// these tests.
class TemplateViewer : public test_support::WindowTest {
 protected:
  TempDir app;

  QString Header(QWidget* viewer) { return Find<ProgramView>(viewer, "txtHeader")->Text(); }
  QString Footer(QWidget* viewer) { return Find<ProgramView>(viewer, "txtFooter")->Text(); }
  QString Caption(QWidget* viewer) { return Find<QGroupBox>(viewer, "fraFormat")->title(); }
};

TEST_F(TemplateViewer, ShowsBothTemplatesLineForLineBesideEachOther) {
  // The trailing spaces and the empty line are written on purpose, so the test can see that the
  // viewer shows the file's lines untouched.
  WriteLines(app / "fanuc.h", {"O1000", "== the tool length goes here", "G43 Z H01  ", "", "M03 S"});
  WriteLines(app / "fanuc.f", {"M30"});
  ModalAnswerer answer;
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Fanuc, app.path());
  ASSERT_NE(viewer, nullptr);

  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), "View of Header & Footer");
  EXPECT_EQ(Caption(viewer), "Fanuc Format");
  EXPECT_EQ(Find<QLabel>(viewer, "Label1")->text(), "Header:");
  EXPECT_EQ(Find<QLabel>(viewer, "Label2")->text(), "Footer:");
  // Each file line comes back followed by a newline, the last one included, so five lines give
  // five newlines and the blank line shows as two in a row.
  EXPECT_EQ(Header(viewer), "O1000\n== the tool length goes here\nG43 Z H01  \n\nM03 S\n");
  EXPECT_EQ(Footer(viewer), "M30\n");
  EXPECT_TRUE(answer.Boxes().empty());

  // Read-only: typing changes nothing, yet the text can be selected.
  ProgramView* header = Find<ProgramView>(viewer, "txtHeader");
  QTest::keyClicks(header, "X");
  EXPECT_EQ(Header(viewer), "O1000\n== the tool length goes here\nG43 Z H01  \n\nM03 S\n");
  QTest::keyClick(header, Qt::Key_A, Qt::ControlModifier);
  // Select-all stops at the end of the last line, "M03 S", so the final newline is not in the
  // selection.
  EXPECT_EQ(header->SelectedText(), "O1000\n== the tool length goes here\nG43 Z H01  \n\nM03 S");
  EXPECT_FALSE(header->MarginShown());  // a template that fits shows as it always did
  EXPECT_FALSE(header->accessibleName().isEmpty());
  EXPECT_FALSE(Find<ProgramView>(viewer, "txtFooter")->accessibleName().isEmpty());
}

TEST_F(TemplateViewer, LayoutFollowsThePlanInTwips) {
  WriteLines(app / "kavrel.h", {"O0001"});
  WriteLines(app / "kavrel.f", {"M30"});
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Kavrel, app.path());
  // At 15 twips per pixel, 6132 / 15 = 408.8 and 3804 / 15 = 253.6, which round to 409 and 254.
  EXPECT_EQ(viewer->size(), QSize(409, 254));  // 6132 x 3804 twips
  struct Place { const char* name; QRect rect; };
  for (const Place& p : {Place{"fraFormat", {16, 8, 377, 201}}, Place{"Label1", {8, 24, 177, 17}},
                         Place{"txtHeader", {8, 40, 177, 145}}, Place{"Label2", {192, 24, 177, 17}},
                         Place{"txtFooter", {192, 40, 177, 145}}, Place{"cmdExit", {168, 216, 73, 25}}}) {
    QWidget* w = Find<QWidget>(viewer, p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
  }
  // Resizable, and resizing leaves every control where it was.
  EXPECT_NE(viewer->minimumSize(), viewer->maximumSize());
  // Growing the window must not move or stretch its children, so the Exit button is checked again
  // at its planned rectangle.
  viewer->resize(700, 500);
  EXPECT_EQ(Find<QWidget>(viewer, "cmdExit")->geometry(), QRect(168, 216, 73, 25));
  EXPECT_TRUE(viewer->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(viewer->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(viewer->parentWidget(), nullptr);  // a taskbar button of its own
  EXPECT_FALSE(viewer->windowIcon().isNull());
}

TEST_F(TemplateViewer, MissingTemplateOpensTheViewerAndNamesTheFile) {
  WriteLines(app / "siemens.f", {"M30"});
  ModalAnswerer answer;
  bool viewerWasShown = false;
  // onSeen runs while the warning is up, so it records whether the viewer already existed then:
  // the window must open first and the warning follow.
  answer.onSeen = [&](const test_support::AnsweredBox&) {
    viewerWasShown = frmFormatView::Current() != nullptr;
  };
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Siemens, app.path());

  ASSERT_EQ(answer.Boxes().size(), 1u);
  const test_support::AnsweredBox& box = answer.Boxes().front();
  EXPECT_EQ(box.title, "View of Header & Footer");
  // Only the missing header may be named. The footer exists and loads, so its name must not appear
  // in the text.
  EXPECT_TRUE(box.text.contains(QString::fromStdString((app / "siemens.h").string()))) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("No such file or directory")) << box.text.toStdString();
  EXPECT_FALSE(box.text.contains("siemens.f")) << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_TRUE(viewerWasShown);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(Caption(viewer), "Siemens Format");
  // The failed header leaves its box empty while the footer still shows its one line.
  EXPECT_EQ(Header(viewer), "");
  EXPECT_EQ(Footer(viewer), "M30\n");
}

// Opened while programs are read as G-code, the viewer marks the header lines
// those rules fill and says what goes into each; the text stays as the file holds it.
TEST_F(TemplateViewer, MarksTheLinesTheGcodeRulesFill) {
  // Zero-based indexes: 0 is the notes line, 1 O1000, 2 the tool call, 3 the G43 line, 4 M03 S, 5
  // M08. Indexes 2, 3 and 4 get marks and the others none.
  WriteLines(app / "fanuc.h", {"== notes", "O1000", "T01 M06", "G43 Z H01", "M03 S", "M08"});
  WriteLines(app / "fanuc.f", {"M30"});
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Fanuc, app.path(), RuleSet::kGcode);
  ASSERT_NE(viewer, nullptr);
  ProgramView* header = Find<ProgramView>(viewer, "txtHeader");
  EXPECT_EQ(Header(viewer), "== notes\nO1000\nT01 M06\nG43 Z H01\nM03 S\nM08\n");
  for (std::uint64_t plain : {0u, 1u, 5u}) EXPECT_FALSE(header->MarkOf(plain)) << plain;
  ASSERT_TRUE(header->MarkOf(2));
  EXPECT_TRUE(header->MarkOf(2)->contains("calls the program's first tool"));
  ASSERT_TRUE(header->MarkOf(3));
  EXPECT_TRUE(header->MarkOf(3)->contains("takes the place of the first move in Z"));
  EXPECT_TRUE(header->MarkOf(3)->contains("Z takes that height"));
  ASSERT_TRUE(header->MarkOf(4));
  EXPECT_TRUE(header->MarkOf(4)->contains("S takes the first tool's speed, whole"));
  // A sighted user reads the same in the box's tooltip.
  EXPECT_TRUE(header->toolTip().contains("Line 4: G-code rules: this line takes the place")) << header->toolTip().toStdString();
  // The accessible description equals the tooltip, so a screen reader gets the same text a sighted
  // user sees.
  EXPECT_EQ(header->accessibleDescription(), header->toolTip());
  viewer->close();

  // Under the exact rules nothing is marked.
  viewer = frmFormatView::Open(ControllerFormat::Fanuc, app.path());
  header = Find<ProgramView>(viewer, "txtHeader");
  // All six indexes, 0 to 5, are checked, not just the three that were marked before.
  for (std::uint64_t line = 0; line < 6; ++line) EXPECT_FALSE(header->MarkOf(line)) << line;
  EXPECT_TRUE(header->toolTip().isEmpty());
  viewer->close();
}

TEST_F(TemplateViewer, UserDefineShowsNoCaptionAndTwoEmptyBoxesWithoutComplaint) {
  ModalAnswerer answer;
  // app holds no template files here, yet UserDefine raises no warning, unlike Siemens with a
  // missing header.
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::UserDefine, app.path());
  EXPECT_EQ(Caption(viewer), "");
  EXPECT_EQ(Header(viewer), "");
  EXPECT_EQ(Footer(viewer), "");
  EXPECT_TRUE(answer.Boxes().empty());
}

TEST_F(TemplateViewer, LongTemplateScrollsByKeyboardAndWheelWithoutScrollBars) {
  std::vector<std::string> lines;
  // 200 lines of the form "N1 G1 X1" fill far more than the 145-pixel-high box, so there is
  // something to scroll.
  for (int i = 1; i <= 200; ++i) lines.push_back("N" + std::to_string(i) + " G1 X" + std::to_string(i));
  WriteLines(app / "mitsubishi.h", lines);
  WriteLines(app / "mitsubishi.f", lines);
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Mitsubishi, app.path());
  ProgramView* header = Find<ProgramView>(viewer, "txtHeader");
  ProgramView* footer = Find<ProgramView>(viewer, "txtFooter");
  // The scroll bars stay hidden even though the text overflows. Scrolling still changes the
  // vertical bar's value, which the rest of the test reads.
  EXPECT_FALSE(header->verticalScrollBar()->isVisible());
  EXPECT_FALSE(header->horizontalScrollBar()->isVisible());

  header->setFocus();
  QTest::keyClick(header, Qt::Key_PageDown);
  QTest::keyClick(header, Qt::Key_PageDown);
  const int afterPages = header->verticalScrollBar()->value();
  EXPECT_GT(afterPages, 0);
  QTest::keyClick(header, Qt::Key_End, Qt::ControlModifier);
  EXPECT_GT(header->verticalScrollBar()->value(), afterPages);
  EXPECT_TRUE(header->viewport()->rect().contains(header->CaretRect()));  // the last rows are in view

  const QPoint centre = footer->viewport()->rect().center();
  // An angleDelta of -240 is two standard wheel notches of 120 each, turned toward the user, which
  // scrolls down. It goes to the footer's viewport without giving the footer focus.
  QWheelEvent wheel(centre, footer->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(footer->viewport(), &wheel);
  EXPECT_GT(footer->verticalScrollBar()->value(), 0);
}

TEST_F(TemplateViewer, FocusStartsOnExitEnterPressesItOnlyThereAndEscapeDoesNothing) {
  WriteLines(app / "kavrel.h", {"O0001"});
  WriteLines(app / "kavrel.f", {"M30"});
  frmFormatView* viewer = frmFormatView::Open(ControllerFormat::Kavrel, app.path());
  QPushButton* exit = Find<QPushButton>(viewer, "cmdExit");
  EXPECT_EQ(viewer->focusWidget(), exit);

  // Escape is not tied to Exit, so the window stays open.
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_TRUE(viewer->isVisible());

  // Tab order: Exit, Header, Footer.
  QTest::keyClick(exit, Qt::Key_Tab);
  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtHeader"));
  QTest::keyClick(viewer->focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(viewer->focusWidget(), Find<QWidget>(viewer, "txtFooter"));

  // Return in a text box does not press Exit. Only with the button focused does Return close the
  // window and clear Current.
  QTest::keyClick(viewer->focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(viewer->isVisible());
  exit->setFocus();
  QTest::keyClick(exit, Qt::Key_Return);
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_EQ(frmFormatView::Current(), nullptr);
}

}  // namespace
}  // namespace trelvane

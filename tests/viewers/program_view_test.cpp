/*
 * Tests ProgramView as a user and a screen reader meet it. Each test writes lines to a temporary
 * ".tap", shows it in a view placed in a window that uses the plan font, and drives the view with
 * keys, mouse, wheel and its find and go-to bar. A short file is compared pixel for pixel with a
 * read-only QPlainTextEdit set up as the old box. Long files check the line-number margin,
 * scrolling, counting and cut lines, and files held open are shrunk under the view to check the
 * error the bar reports. The accessible text, value and description are checked against what the
 * view holds.
 */
#include "viewers/program_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "ui/window_style.h"
#include "viewers/program_view_bar.h"

namespace trelvane {
namespace {

using test_support::Find;
using test_support::TempDir;
using test_support::WaitFor;
using test_support::WriteBytes;
using test_support::WriteLines;

// Line i, counted from 1, reads "N<i> G1 X<i>. Y0.", so any line can be told by its N word; for a
// count of 3 the last line is "N3 G1 X3. Y0.".
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("N" + std::to_string(i) + " G1 X" + std::to_string(i) + ". Y0.");
  return lines;
}

// The plain text box the viewers showed files in before: the look a short
// file must keep.
QPlainTextEdit* OldViewBox(QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Wrapping at the widget's width, at word boundaries or anywhere, is what gives the long comment
  // in the short-program test its second row.
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // With no horizontal bar, a long line can only wrap and never scroll sideways.
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return box;
}

// A window with the plan font holding one view of the text boxes' size.
class ProgramViewTest : public test_support::WindowTest {
 protected:
  void SetUp() override {
    test_support::WindowTest::SetUp();
    window = std::make_unique<QWidget>();
    UsePlanFont(window.get());
    window->resize(520, 320);
    view = new ProgramView(window.get());
    // The view gets the same geometry as the box in the look test, 465 by 129 at (16, 32), so the
    // two grabs have the same size.
    view->setGeometry(16, 32, 465, 129);
  }

  void Show(const std::vector<std::string>& lines) {
    WriteLines(dir / "p.tap", lines);
    view->ShowFile(dir / "p.tap");
    test_support::ShowAndActivate(window.get());
    // The window is shown and activated before the view takes focus, so later key clicks reach the
    // view.
    view->setFocus();
  }

  TempDir dir;
  std::unique_ptr<QWidget> window;
  ProgramView* view = nullptr;
};

TEST_F(ProgramViewTest, AShortProgramLooksExactlyAsTheTextBoxShowedIt) {
  // Blank lines, trailing blanks, a tab, a note and a line that wraps.
  const std::vector<std::string> lines = {
      "%", "== a note for whoever edits the template", "", "G43 Z H01   ", "(\tTOOL 1 )",
      "G1 X10. Y20. F100 ( A COMMENT LONG ENOUGH TO WRAP ONTO A SECOND ROW OF THE BOX, AS IT DID )", "M30"};
  Show(lines);
  std::string view_text;
  // The box gets every line with a CRLF end, the last one included; the view's Text must equal
  // this text with each CRLF turned into LF.
  for (const std::string& line : lines) view_text += line + "\r\n";
  QPlainTextEdit* box = OldViewBox(window.get());
  box->setGeometry(16, 32, 465, 129);
  box->setPlainText(QString::fromStdString(view_text));
  // Both policies are compared, so the view must match the box whether or not a scroll bar takes
  // width from the text.
  for (Qt::ScrollBarPolicy bar : {Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff}) {
    box->setVerticalScrollBarPolicy(bar);
    view->setVerticalScrollBarPolicy(bar);
    window->setFocus();  // no caret in either
    // Lets the policy and focus changes lay out and repaint before either widget is grabbed.
    QApplication::processEvents();
    // A line-number margin would shift every glyph and fail the pixel comparison, so a short
    // program must show none.
    EXPECT_FALSE(view->MarginShown());
    const QImage before = box->grab().toImage();
    const QImage now = view->grab().toImage();
    ASSERT_EQ(before.size(), now.size());
    EXPECT_TRUE(before == now) << "the view draws the program otherwise than the text box";
  }
  EXPECT_EQ(view->Text(), QString::fromStdString(view_text).replace("\r\n", "\n"));
  EXPECT_EQ(view->Text(), box->toPlainText());
}

TEST_F(ProgramViewTest, ALongProgramShowsLineNumbersAndScrollsByKeyboardAndWheel) {
  Show(NumberedLines(500));
  EXPECT_TRUE(view->MarginShown());
  EXPECT_EQ(view->LineCount(), 500u);

  // PageDown moves the caret one page: from index 0 it lands on the index equal to VisibleRows,
  // and the top line moves off 0.
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_GT(view->TopLine(), 0u);
  EXPECT_EQ(view->Caret().line, static_cast<std::uint64_t>(view->VisibleRows()));
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  // Column 17 is the length of "N500 G1 X500. Y0.", the last line, so Ctrl+End puts the caret at
  // its end.
  EXPECT_EQ(view->Caret(), (ProgramView::Place{499, 17}));
  EXPECT_TRUE(view->RowOfLine(499).has_value());
  EXPECT_TRUE(view->viewport()->rect().contains(view->CaretRect()));
  // The last line must be in view with the scroll bar at its maximum.
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view->TopLine(), 0u);
  EXPECT_EQ(view->Caret(), (ProgramView::Place{0, 0}));

  const QPoint centre = view->viewport()->rect().center();
  // An angle delta of -240 is two 120-unit notches downward, so the top line must move 2 times
  // wheelScrollLines lines, which is 6 with Qt's default of 3.
  QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(view->TopLine(), static_cast<std::uint64_t>(2 * QApplication::wheelScrollLines()));
}

TEST_F(ProgramViewTest, SelectsAndCopiesWithKeyboardAndMouse) {
  Show({"G0 G90 Z50.", "S1000 M3", "G1 X10. F100"});
  // Three Rights put the caret before "G90"; Shift+Down and then Shift+End stretch the selection
  // to the end of the second line.
  for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  // Copied lines are joined by a bare LF, with no line end after the last selected line.
  EXPECT_EQ(QApplication::clipboard()->text(), "G90 Z50.\nS1000 M3");
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "G0 G90 Z50.\nS1000 M3\nG1 X10. F100");

  // A click puts the caret by the character clicked; a drag selects; a
  // double click takes a word.
  const QRect m3 = view->CharacterRect({1, 6});
  // Column 6 of "S1000 M3" is the "M". The click lands a quarter of a character left of that
  // character's centre, so the caret must go before it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, m3.center() - QPoint(m3.width() / 4, 0));
  EXPECT_EQ(view->Caret(), (ProgramView::Place{1, 6}));
  EXPECT_FALSE(view->HasSelection());
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->CharacterRect({0, 3}).topLeft() + QPoint(0, 3));
  const QPointF to = view->CharacterRect({2, 2}).topLeft() + QPoint(0, 3);
  // A move event carrying the held left button is sent directly, so the view sees a drag between
  // the press and the release.
  QMouseEvent drag(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &drag);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->CharacterRect({2, 2}).topLeft() + QPoint(0, 3));
  EXPECT_EQ(view->SelectedText(), "G90 Z50.\nS1000 M3\nG1");
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->CharacterRect({1, 2}).center());
  // Column 2 lies inside "S1000", so the double click selects that word alone.
  EXPECT_EQ(view->SelectedText(), "S1000");

  // Read-only: typing changes nothing.
  QTest::keyClicks(view, "X");
  // The text keeps one LF after every line, the last included, and the typed "X" is not in it.
  EXPECT_EQ(view->Text(), "G0 G90 Z50.\nS1000 M3\nG1 X10. F100\n");
}

TEST_F(ProgramViewTest, FindsForwardBackwardAndOnFromTheTopWithCaseCounting) {
  Show({"s1000 m3", "S1000 M3", "G1 X10.", "S2000 M3", "G1 X20."});
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  ProgramViewBar* bar = view->bar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), bar->field());
  QTest::keyClicks(bar->field(), "S");
  QTest::keyClick(bar->field(), Qt::Key_Return);
  // Each search is waited out through Searching before its result is checked.
  ASSERT_TRUE(WaitFor([&] { return !view->Searching(); }));
  // A match is selected with the anchor at its start and the caret just after it, so an "S" spans
  // column 0 to 1 of its line.
  EXPECT_EQ(view->Anchor(), (ProgramView::Place{1, 0}));
  EXPECT_EQ(view->Caret(), (ProgramView::Place{1, 1}));
  QTest::keyClick(bar->field(), Qt::Key_F3);
  ASSERT_TRUE(WaitFor([&] { return !view->Searching(); }));
  EXPECT_EQ(view->Caret().line, 3u);
  // Past the last match the search goes on from the top, and says so.
  QTest::keyClick(bar->field(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !view->Searching(); }));
  EXPECT_EQ(view->Caret().line, 1u);
  EXPECT_EQ(bar->status()->text(), "Went on from the top");
  QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return !view->Searching(); }));
  EXPECT_EQ(view->Caret(), (ProgramView::Place{3, 0}));
  EXPECT_EQ(view->SelectedText(), "S");

  bar->field()->setText("M30");
  QTest::keyClick(bar->field(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !view->Searching(); }));
  EXPECT_EQ(bar->status()->text(), "Not found");
  // A failed search leaves the caret where the last match put it.
  EXPECT_EQ(view->Caret(), (ProgramView::Place{3, 0}));

  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  // Escape hides the bar and gives the focus back to the view.
  EXPECT_TRUE(view->hasFocus());
}

// A program too large to be read whole stays open and is read as it shows;
// when it gets shorter under the view, a Find that can no longer read the
// lines it found says why, naming the file, and selects nothing.
struct ShrunkCase {
  const char* name;
  bool caretOnTheMatch;  // the match's lines were read before (shown), or never
};

void PrintTo(const ShrunkCase& c, std::ostream* os) { *os << c.name; }

class FindInAShrunkProgram : public ProgramViewTest, public ::testing::WithParamInterface<ShrunkCase> {};

TEST_P(FindInAShrunkProgram, SaysWhyTheFileCannotBeRead) {
  Show({"%"});
  // Over the size read whole, under one step of a Find, so the Find reads it in one go.
  std::string big;
  std::uint64_t cut = 0;
  for (int i = 1; i <= 100000; ++i) {
    if (i == 60000) cut = big.size() + 10;  // "N60000 G1 " stays, the rest of the file goes
    big += "N" + std::to_string(i) + " G1 X1. Y2. Z3.\r\n";
  }
  const std::filesystem::path path = dir / "big.tap";
  WriteBytes(path, big);
  view->ShowFile(path);
  ASSERT_TRUE(view->program()->HeldOpen());
  view->program()->WaitUntilCounted();
  // Setting the caret there reads and shows the matched lines before the file shrinks; in the
  // other case the Find is the first to read them.
  if (GetParam().caretOnTheMatch) {
    view->SetCaret({59999, 0});
    ASSERT_TRUE(view->LineText(59999).startsWith("N60000 "));
  }
  std::filesystem::resize_file(path, cut);

  // The Find must finish at once with no search left running, and must report the read error on
  // the bar without selecting anything.
  view->Find("N60000 ", false);
  EXPECT_FALSE(view->Searching());
  const QString said = view->bar()->status()->text();
  EXPECT_TRUE(view->bar()->isVisible());
  EXPECT_TRUE(said.contains(QString::fromStdString("cannot read \"" + path.string() + "\""))) << said.toStdString();
  EXPECT_TRUE(said.contains("while being shown")) << said.toStdString();
  EXPECT_FALSE(view->HasSelection());
}

// gtest builds each case's test name from its name field.
INSTANTIATE_TEST_SUITE_P(
    Shrunk, FindInAShrunkProgram,
    ::testing::Values(ShrunkCase{"TheMatchedLineWasShownBefore", true},
                      ShrunkCase{"TheLinesAroundTheMatchWereNeverRead", false}),
    [](const ::testing::TestParamInfo<ShrunkCase>& tc) { return std::string(tc.param.name); });

TEST_F(ProgramViewTest, GoesToALineAndWaitsForOneNotCountedYet) {
  Show(NumberedLines(400));
  QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
  QLineEdit* field = view->bar()->field();
  ASSERT_TRUE(field->isVisible());
  QTest::keyClicks(field, "250");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(view->Caret(), (ProgramView::Place{249, 0}));
  EXPECT_TRUE(view->RowOfLine(249).has_value());
  EXPECT_TRUE(view->LineText(view->Caret().line).startsWith("N250 "));
  // A number past the end puts the caret on the last line, and the bar gives the line count.
  view->GoToLine(LineNumber(9999));
  EXPECT_EQ(view->Caret().line, 399u);
  EXPECT_EQ(view->bar()->status()->text(), "The program has 400 lines.");

  // A program still being counted: a line beyond the count is gone to once it is counted.
  std::string big;
  for (int i = 1; i <= 300000; ++i) big += "N" + std::to_string(i) + " G1 X1. Y2. Z3.\r\n";
  WriteBytes(dir / "big.tap", big);
  view->ShowFile(dir / "big.tap");
  // GoToLine is called straight after ShowFile with no wait, so the line may lie past the count so
  // far; the caret is then waited for at index 299989.
  view->GoToLine(LineNumber(299990));
  ASSERT_TRUE(WaitFor([&] { return view->Caret().line == 299989; }));
  EXPECT_TRUE(view->LineText(view->Caret().line).startsWith("N299990 "));
  EXPECT_EQ(view->LineCount(), 300000u);
}

TEST_F(ProgramViewTest, MarkedLinesHaveASignABackgroundAndAText) {
  Show({"%", "G0 G90 X0. Y0.", "S12000 M3", "G1 X10."});
  // Marks are keyed by line number from 1, so the mark given to 3 is read back through MarkOf on
  // index 2.
  view->SetMarkedLines({{3, "spindle line: S12000 M3 gives M03 S2000"}});
  QApplication::processEvents();
  EXPECT_TRUE(view->MarginShown());  // the sign needs the margin
  EXPECT_EQ(view->MarkOf(2), QString("spindle line: S12000 M3 gives M03 S2000"));
  // An unmarked line gives an empty optional.
  EXPECT_FALSE(view->MarkOf(1));
  const QImage image = view->viewport()->grab().toImage();
  const int y2 = view->CharacterRect({2, 0}).center().y();
  const int y1 = view->CharacterRect({1, 0}).center().y();
  // Three pixels from the right edge lies past these short lines, so only the background shows
  // there: the marked line's differs, and the unmarked line's is the palette's Base.
  const int x = view->viewport()->width() - 3;  // beyond the text
  EXPECT_NE(image.pixelColor(x, y2), image.pixelColor(x, y1));
  EXPECT_EQ(image.pixelColor(x, y1), view->palette().color(QPalette::Base));

  view->SetCaret({2, 0});
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(reader, nullptr);
  // The description gives the caret's line counted from 1, the line count, and then the mark's
  // text.
  EXPECT_TRUE(reader->text(QAccessible::Description).contains("Line 3 of 4")) << reader->text(QAccessible::Description).toStdString();
  EXPECT_TRUE(reader->text(QAccessible::Description).contains("Marked: spindle line: S12000 M3 gives M03 S2000"));
}

// What a screen reader hears must be what a sighted user reads.
TEST_F(ProgramViewTest, AScreenReaderReadsTheLinesTheCaretAndTheSelection) {
  Show({"%", "G0 G90 Z50.", "M30"});
  view->setAccessibleName("Input File");
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(reader, nullptr);
  // The view presents itself to a reader as read-only, multi-line editable text, the way a text
  // box does.
  EXPECT_EQ(reader->role(), QAccessible::EditableText);
  EXPECT_TRUE(reader->state().readOnly);
  EXPECT_TRUE(reader->state().multiLine);
  EXPECT_EQ(reader->text(QAccessible::Name), "Input File");
  QAccessibleTextInterface* text = reader->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()), view->Text());

  // The caret's line is what a reader says after each move.
  QTest::keyClick(view, Qt::Key_Down);
  // Offset 2 is the start of the second line, since "%" and its LF take offsets 0 and 1.
  EXPECT_EQ(text->cursorPosition(), 2);
  int start = 0, end = 0;
  EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(), "G0 G90 Z50.");
  // The accessible value is the text of the caret's line.
  EXPECT_EQ(reader->text(QAccessible::Value), "G0 G90 Z50.");

  QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
  ASSERT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(text->text(start, end), "G0 G90 Z50.");
  // A reader may move the caret and select itself.
  text->setSelection(0, 0, 1);
  EXPECT_EQ(view->SelectedText(), "%");
}

TEST_F(ProgramViewTest, AHugeLineShowsCutAndSaysSo) {
  Show({"%", std::string(100000, 'X'), "M30"});
  // A line is shown cut to 32 × 1024 = 32768 characters, while CutLength gives its full 100000
  // bytes; a line that is not cut gives an empty optional.
  EXPECT_EQ(view->LineText(1).size(), 32 * 1024);
  EXPECT_EQ(view->CutLength(1), 100000u);
  EXPECT_FALSE(view->CutLength(2));
  view->SetCaret({1, 0});
  const QString said = QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description);
  // %L1 formats 100000 with the locale's group separators, as the description must.
  EXPECT_TRUE(said.contains(QString("Line cut: %L1 bytes in all").arg(100000))) << said.toStdString();
  // Down goes row by row through its wrapped rows, then on to the next line.
  for (int presses = 0; presses < 5000 && view->Caret().line == 1; ++presses) QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(view->Caret().line, 2u);
  EXPECT_TRUE(view->RowOfLine(2).has_value());
}

TEST_F(ProgramViewTest, AScreenReaderOfALongProgramHearsTheLinesAroundTheView) {
  Show(NumberedLines(20000));
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view)->textInterface();
  ASSERT_NE(text, nullptr);
  // A count under 100000 shows that the reader gets a window of lines around the view rather than
  // all 20000 lines.
  EXPECT_LT(text->characterCount(), 100000);
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  int start = 0, end = 0;
  // The caret sits at the end of the last line after Ctrl+End, so one offset before it falls
  // inside that line.
  const QString line = text->textAtOffset(text->cursorPosition() - 1, QAccessible::LineBoundary, &start, &end);
  EXPECT_TRUE(line.startsWith("N20000 ")) << line.toStdString();
  // %L1 used twice fills both numbers with 20000, the caret's line and the count.
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description).contains(QString("Line %L1 of %L1").arg(20000)));
  // Every line in view is in the reader's text.
  const QString all = text->text(0, text->characterCount());
  // Every line from the top line down to the end must appear in the reader's window text.
  for (std::uint64_t l = view->TopLine(); l < view->LineCount(); ++l) EXPECT_TRUE(all.contains(view->LineText(l)));
}

}  // namespace
}  // namespace trelvane

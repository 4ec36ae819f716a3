// ProgramView: what it draws and how it answers the keyboard, the mouse and
// a screen reader.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

#include "viewers/program_view.h"
#include "viewers/program_view_bar.h"
#include "viewers/program_view_margin.h"

namespace trelvane {
namespace {

constexpr int kPad = 4;  // as in program_view.cpp: the text boxes' margin
constexpr int kLabelIndent = 16;  // as in program_view.cpp: a label's indent
// A file up to this many lines gives a screen reader its whole text; a
// longer one the lines around the view.
constexpr std::uint64_t kReaderWholeLines = 5000;
// How many lines a long file's reader window keeps on each side of the caret and view; a quarter
// of it is the margin that triggers re-centring.
constexpr std::uint64_t kReaderAround = 200;

}  // namespace

// --- Drawing ------------------------------------------------------------------

QColor ProgramViewMarkColour(const QPalette& palette) {
  // A pale amber on a light background, a dark one on a dark background:
  // a line to look at, never mistaken for the selection.
  return palette.color(QPalette::Base).lightness() > 128 ? QColor(255, 236, 179) : QColor(92, 72, 18);
}

// Drawing starts topRow_ rows above TopPad(), so a first line that is partly scrolled off keeps
// its wrapped rows in place. Say RowHeight is 16, TopPad is 4 and topRow_ is 2: y starts at -28.
// Each line takes its text rows plus its label rows, and the loop stops at the last line or once y
// passes the viewport's bottom.
void ProgramView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int rowHeight = RowHeight();
  const int height = viewport()->height();
  const std::uint64_t count = LineCount();
  const Place from = std::min(caret_, anchor_);
  const Place to = std::max(caret_, anchor_);
  const QColor markColour = ProgramViewMarkColour(palette());
  // With no text but a note, the note is all that is drawn.
  if (!text_ && !emptyNote_.isEmpty()) {
    // Nothing shown, and why, in the labels' grey.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(viewport()->rect()).adjusted(kPad, kPad, -kPad, -kPad),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, emptyNote_);
    return;
  }
  painter.setPen(palette().color(QPalette::Text));
  int y = TopPad() - topRow_ * rowHeight;
  for (std::uint64_t line = topLine_; line < count && y < height; ++line) {
    const Shown shown = ShownLine(line);
    // A line with no laid-out rows still takes one row.
    const int textRows = std::max(1, shown.layout->lineCount());
    const int rows = textRows + (shown.labelLayout ? shown.labelLayout->lineCount() : 0);
    // The mark's background covers the label's rows as well as the text's.
    if (marks_.count(line)) painter.fillRect(QRect(0, y, viewport()->width(), rows * rowHeight), markColour);
    QList<QTextLayout::FormatRange> selections;
    // A selection of zero length (caret on anchor) draws nothing.
    if (from != to && line >= from.line && line <= to.line) {
      QTextLayout::FormatRange range;
      range.start = line == from.line ? from.column : 0;
      // On every selected line but the last, the range runs one past the text, so the line's end
      // shows as selected. For a 10-character line whose selection starts at column 3, start is 3
      // and length is 8.
      range.length = (line == to.line ? to.column : static_cast<int>(shown.text.size()) + 1) - range.start;
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections.append(range);
    }
    const QPointF origin(kPad, y);
    shown.layout->draw(&painter, origin, selections);
    if (shown.cut) {
      // What is not shown of a huge line is said, in the text's grey.
      const QTextLine last = shown.layout->lineAt(shown.layout->lineCount() - 1);
      const QString note = tr("  [line cut: %L1 bytes in all]").arg(shown.length);
      painter.save();
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.drawText(QPointF(kPad + last.naturalTextWidth(), y + last.y() + last.ascent()), note);
      painter.restore();
    }
    // The caret is drawn only while the view has focus and the blink is in its on half.
    if (line == caret_.line && hasFocus() && caretOn_) {
      shown.layout->drawCursor(&painter, origin, caret_.column, 1);
    }
    if (shown.labelLayout) {
      painter.save();
      painter.setPen(palette().color(QPalette::PlaceholderText));
      // The label is drawn under the text rows, indented, in grey.
      shown.labelLayout->draw(&painter, QPointF(kPad + kLabelIndent, y + textRows * rowHeight));
      painter.restore();
    }
    y += rows * rowHeight;
  }
}

// --- Keyboard -----------------------------------------------------------------

void ProgramView::keyPressEvent(QKeyEvent* event) {
  const bool select = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  // Ctrl+Insert copies as well.
  if (event == QKeySequence::Copy || (control && event->key() == Qt::Key_Insert)) {
    Copy();
  } else if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::Find) {
    OpenFindBar();
  } else if (control && event->key() == Qt::Key_G) {
    OpenGoToBar();
  } else if (event->key() == Qt::Key_F3) {
    // Shift+F3 searches backward, since the Shift flag read for selecting is passed as the
    // direction.
    if (!bar_->FindText().isEmpty()) Find(bar_->FindText(), select);
    else OpenFindBar();
  } else if (event->key() == Qt::Key_Escape && (bar_->isVisible() || search_)) {
    // Escape closes the bar only when it is open or a search runs; otherwise it falls through to
    // the switch's default and is ignored.
    bar_->Close();
  } else {
    switch (event->key()) {
      case Qt::Key_Up: MoveRows(-1, select); break;
      case Qt::Key_Down: MoveRows(1, select); break;
      // Page Up scrolls a screen and then moves the caret the same number of rows, so the caret
      // keeps its place on screen.
      case Qt::Key_PageUp: {
        const int rows = VisibleRows();
        ScrollRows(-rows);
        MoveRows(-rows, select);
        break;
      }
      case Qt::Key_PageDown: {
        const int rows = VisibleRows();
        ScrollRows(rows);
        MoveRows(rows, select);
        break;
      }
      case Qt::Key_Left: MoveCaret(PreviousPlace(caret_, control), select); break;
      case Qt::Key_Right: MoveCaret(NextPlace(caret_, control), select); break;
      case Qt::Key_Home:
        if (control) {
          MoveCaret({0, 0}, select);
        } else if (LineCount() > 0) {
          // Home goes to the start of the wrapped row the caret is on, and to column 0 when that
          // row is not valid.
          const QTextLine row = ShownLine(caret_.line).layout->lineAt(CaretRow());
          MoveCaret({caret_.line, row.isValid() ? row.textStart() : 0}, select);
        }
        break;
      case Qt::Key_End:
        if (control) {
          // While the text is still being counted, pendingEnd_ is set before moving to the end
          // known so far.
          if (text_ && !text_->Counted()) pendingEnd_ = true;
          MoveCaret(EndPlace(), select);
        } else if (LineCount() > 0) {
          const Shown shown = ShownLine(caret_.line);
          const QTextLine row = shown.layout->lineAt(CaretRow());
          int end = static_cast<int>(shown.text.size());
          // A wrapped row ends before the blank it broke at.
          if (row.isValid() && row.lineNumber() + 1 < shown.layout->lineCount()) {
            end = row.textStart() + row.textLength();
            if (end > row.textStart() && shown.text.at(end - 1).isSpace()) --end;
          }
          MoveCaret({caret_.line, end}, select);
        }
        break;
      default:
        // Keys not handled here are ignored, so they go on to the parent.
        event->ignore();
        return;
    }
  }
  event->accept();
}

// --- Mouse ----------------------------------------------------------------------

ProgramView::Place ProgramView::PlaceAt(const QPoint& point) const {
  const std::uint64_t count = LineCount();
  // With no lines, a default Place.
  if (count == 0) return {};
  const int rowHeight = RowHeight();
  int y = TopPad() - topRow_ * rowHeight;
  if (point.y() < y) {
    // A point above the first drawn line, in the top pad, means the top line's first shown row.
    return {topLine_, ColumnAtX(topLine_, topRow_, point.x() - kPad)};
  }
  for (std::uint64_t line = topLine_; line < count; ++line) {
    const int rows = RowsOf(line);
    if (point.y() < y + rows * rowHeight) {
      // A point on a label's rows stands for its line's last row of text.
      const int row = std::min((point.y() - y) / rowHeight, TextRowsOf(line) - 1);
      return {line, ColumnAtX(line, row, point.x() - kPad)};
    }
    y += rows * rowHeight;
    // Stops once past the viewport's bottom by more than a row, so the loop stays short in a huge
    // file.
    if (y > viewport()->height() + rowHeight) {
      return {line + 1 < count ? line + 1 : line, ColumnAtX(line, TextRowsOf(line) - 1, point.x() - kPad)};
    }
  }
  // Reached only when every line ends above the point.
  return EndPlace();
}

void ProgramView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  // Shift+click extends the selection from the anchor; a plain click moves both.
  MoveCaret(PlaceAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
  dragging_ = true;
}

void ProgramView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  dragPoint_ = event->position().toPoint();
  MoveCaret(PlaceAt(dragPoint_), true);
  // Held above or below the text, the selection goes on, a row at a time.
  if (dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height()) {
    // Starts a 50 ms timer only if none runs; each tick is handled in timerEvent.
    if (!dragScroll_.isActive()) dragScroll_.start(50, this);
  } else {
    dragScroll_.stop();
  }
}

void ProgramView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  dragScroll_.stop();
  QClipboard* clipboard = QApplication::clipboard();
  // Copies the selection to the X11-style primary selection, only where the platform has one.
  if (HasSelection() && clipboard->supportsSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

void ProgramView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || LineCount() == 0) return;
  const Place at = PlaceAt(event->position().toPoint());
  const QString text = LineText(at.line);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(at.column);
  int start = at.column;
  int end = at.column;
  // Runs when the column is inside a word or at a word's start. At a boundary that is not a start,
  // such as a word's end, start and end stay on the column and the selection is empty.
  if (!words.isAtBoundary() || (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
    if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) start = std::max(0, static_cast<int>(words.toPreviousBoundary()));
    words.setPosition(at.column);
    end = static_cast<int>(words.toNextBoundary());
    // toNextBoundary gives -1 when there is no boundary, which is taken as the line's end.
    if (end < 0) end = static_cast<int>(text.size());
  }
  // The anchor is set directly, so the extending MoveCaret selects from the word's start to its
  // end.
  anchor_ = {at.line, start};
  MoveCaret({at.line, end}, true);
  // The press before this set dragging_, and clearing it stops later moves from reshaping the word
  // selection.
  dragging_ = false;
}

void ProgramView::wheelEvent(QWheelEvent* event) {
  // A notch is 120, so one notch is 3. With wheelScrollLines at 3 that scrolls 3 rows, upward for
  // a positive delta.
  const int notches = event->angleDelta().y() / 40;  // thirds of a notch
  if (notches == 0) return;
  ScrollRows(static_cast<std::int64_t>(-notches) * QApplication::wheelScrollLines() / 3);
  event->accept();
}

void ProgramView::contextMenuEvent(QContextMenuEvent* event) { ShowMenu(event->globalPos()); }

void ProgramView::ShowMenu(const QPoint& globalPos) {
  // exec blocks until the menu closes, so the menu can live on the stack. The shortcuts set on its
  // actions are shown as hints, and the keys themselves are handled in keyPressEvent.
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, &ProgramView::Copy);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  menu.addAction(tr("Select &All"), this, &ProgramView::SelectAll)->setShortcut(QKeySequence::SelectAll);
  menu.addSeparator();
  menu.addAction(tr("&Find..."), this, &ProgramView::OpenFindBar)->setShortcut(QKeySequence::Find);
  menu.addAction(tr("&Go to Line..."), this, &ProgramView::OpenGoToBar)->setShortcut(QKeySequence(tr("Ctrl+G")));
  if (!menuActions_.isEmpty()) {
    menu.addSeparator();
    menu.addActions(menuActions_);
  }
  menu.exec(globalPos);
}

// --- Focus and timers --------------------------------------------------------------

void ProgramView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  caretOn_ = true;
  // Half the flash time on, half off. A flash time of 0 starts no timer, and the caret stays on.
  if (QApplication::cursorFlashTime() > 0) caretBlink_.start(QApplication::cursorFlashTime() / 2, this);
  viewport()->update();
}

void ProgramView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // caretOn_ is left as it is, since painting also checks hasFocus.
  caretBlink_.stop();
  viewport()->update();
}

void ProgramView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == caretBlink_.timerId()) {
    caretOn_ = !caretOn_;
    viewport()->update();
  } else if (event->timerId() == dragScroll_.timerId()) {
    // Each tick scrolls a row toward the side the pointer is on and extends the selection to the
    // held point.
    ScrollRows(dragPoint_.y() < 0 ? -1 : 1);
    MoveCaret(PlaceAt(dragPoint_), true);
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// --- Screen reader ---------------------------------------------------------------

void ProgramView::UpdateReaderWindow() {
  const std::uint64_t count = LineCount();
  std::uint64_t first = 0;
  std::uint64_t lines = count;
  // A fully counted file of up to 5000 lines gives the reader its whole text; an uncounted or
  // longer one gets a window.
  if (!text_ || !text_->Counted() || count > kReaderWholeLines) {
    // Around the caret, which a reader follows, and the lines in view when
    // they are near it; re-centred when either nears the window's edge.
    const auto visible = static_cast<std::uint64_t>(VisibleRows());
    const std::uint64_t caret = caret_.line;
    // The view counts as near when its top line is within 200 lines of the caret. Only then does
    // the window cover both the view and the caret.
    const bool viewNear = topLine_ + kReaderAround >= caret && topLine_ <= caret + kReaderAround;
    const std::uint64_t low = viewNear ? std::min(topLine_, caret) : caret;
    const std::uint64_t high = viewNear ? std::max(topLine_ + visible, caret + 1) : caret + 1;
    const std::uint64_t margin = kReaderAround / 4;
    // The current window still covers low to high, with a 50-line margin on any side not at the
    // file's ends, so nothing changes.
    const bool inside = readerCount_ > 0 && readerFirst_ + readerCount_ <= count &&
                        low >= readerFirst_ + (readerFirst_ > 0 ? margin : 0) &&
                        high + (readerFirst_ + readerCount_ < count ? margin : 0) <= readerFirst_ + readerCount_;
    if (inside) return;
    first = low > kReaderAround ? low - kReaderAround : 0;
    lines = std::min(count, high + kReaderAround) - first;
  }
  if (first == readerFirst_ && lines == readerCount_) return;
  readerFirst_ = first;
  readerCount_ = lines;
  // The whole reader text is sent again only when the window changed.
  NotifyReader(QAccessible::TextUpdated);
}

QString ProgramView::ReaderLineText(std::uint64_t line) const {
  if (!labels_) return LineText(line);
  // The label follows the line's text, so it is heard with the line.
  QString label = LabelText(line);
  // A label's rows are read as sentences rather than as separate lines.
  label.replace(QChar::LineSeparator, QStringLiteral(". "));
  return LineText(line) + QStringLiteral(" \u2014 ") + label;
}

QString ProgramView::ReaderText() const {
  QString text;
  // One entry per window line, each ending in '\n'; the accessible interface's offsets count into
  // this string.
  for (std::uint64_t line = readerFirst_; line < readerFirst_ + readerCount_; ++line) {
    text += ReaderLineText(line);
    text += QLatin1Char('\n');
  }
  return text;
}

int ProgramView::ReaderOffset(Place place) const {
  // A place before the window maps to 0, and one after it to the text's end. With window lines
  // "ab" and "cde", column 1 of the second line is 3 + 1 = 4.
  if (place.line < readerFirst_) return 0;
  int offset = 0;
  const std::uint64_t end = std::min(place.line, readerFirst_ + readerCount_);
  for (std::uint64_t line = readerFirst_; line < end; ++line) offset += static_cast<int>(ReaderLineText(line).size()) + 1;
  if (place.line >= readerFirst_ + readerCount_) return offset;
  return offset + place.column;
}

ProgramView::Place ProgramView::ReaderPlace(int offset) const {
  std::uint64_t line = readerFirst_;
  for (; line < readerFirst_ + readerCount_; ++line) {
    const int length = static_cast<int>(ReaderLineText(line).size());
    // An offset in a label stands for the end of its line's text.
    if (offset <= length) return {line, std::clamp(offset, 0, static_cast<int>(LineText(line).size()))};
    offset -= length + 1;
  }
  // An offset past the text means the last window line's end; an empty window gives a default
  // Place.
  return readerCount_ > 0 ? Place{line - 1, static_cast<int>(LineText(line - 1).size())} : Place{};
}

QRect ProgramView::CharacterRect(Place place) const {
  place = Clamp(place);
  const std::optional<int> row = RowOfLine(place.line);
  // A line with no row in view gives an invalid rect.
  if (!row || LineCount() == 0) return QRect();
  const Shown shown = ShownLine(place.line);
  const QTextLine textLine = shown.layout->lineForTextPosition(place.column);
  if (!textLine.isValid()) return QRect();
  const qreal x = textLine.cursorToX(place.column);
  // At a line's end there is no next character, so the width is an average character's.
  const qreal next = place.column < shown.text.size() ? textLine.cursorToX(place.column + 1) : x + fontMetrics().averageCharWidth();
  const int top = TopPad() + (*row + textLine.lineNumber()) * RowHeight();
  return QRect(kPad + static_cast<int>(x), top, std::max(1, static_cast<int>(next - x)), RowHeight());
}

QRect ProgramView::CaretRect() const {
  QRect rect = CharacterRect(caret_);
  // The caret is the character's rect narrowed to one pixel wide.
  if (rect.isValid()) rect.setWidth(1);
  return rect;
}

void ProgramView::NotifyReader(int event) {
  switch (event) {
    case QAccessible::TextCaretMoved: {
      // Offsets sent to the reader are in ReaderText(), as the accessible interface expects.
      QAccessibleTextCursorEvent moved(this, ReaderOffset(caret_));
      QAccessible::updateAccessibility(&moved);
      break;
    }
    case QAccessible::TextSelectionChanged: {
      const int a = ReaderOffset(anchor_);
      const int c = ReaderOffset(caret_);
      QAccessibleTextSelectionEvent selected(this, std::min(a, c), std::max(a, c));
      selected.setCursorPosition(c);
      QAccessible::updateAccessibility(&selected);
      break;
    }
    case QAccessible::TextUpdated: {
      // Building the text reads every window line, so it is done only when accessibility is
      // active.
      if (!QAccessible::isActive()) break;  // the text is built only for a reader listening
      QAccessibleTextUpdateEvent updated(this, 0, QString(), ReaderText());
      QAccessible::updateAccessibility(&updated);
      break;
    }
    default: {
      QAccessibleEvent other(this, static_cast<QAccessible::Event>(event));
      QAccessible::updateAccessibility(&other);
      break;
    }
  }
}

}  // namespace trelvane

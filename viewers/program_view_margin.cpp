/*
 * Paints the strip beside a ProgramView's text: each visible line's number, right-aligned beside
 * the first of its wrapped rows, with marked lines shaded and given a sign at the left edge. It
 * reads the view's scroll position, rows, caret and marks directly. A left click picks a line by
 * height alone and moves the caret to that line's start, extending the selection with Shift.
 */
#include "viewers/program_view_margin.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "viewers/program_view.h"

namespace trelvane {
namespace {

constexpr int kSign = 5;  // the width of a mark's sign
constexpr int kGap = 4;   // between the numbers and either side

}  // namespace

ProgramViewMargin::ProgramViewMargin(ProgramView* view) : QWidget(view), view_(view) {
  setObjectName("lineNumbers");
  setCursor(Qt::ArrowCursor);
}

int ProgramViewMargin::WidthFor(const QFontMetrics& metrics, int digits) {
  // With a '9' 7 pixels wide, 4 digits need 5 + 4 + 28 + 4 = 41 pixels: the sign, a gap, the
  // digits and a closing gap.
  return kSign + kGap + digits * metrics.horizontalAdvance(QLatin1Char('9')) + kGap;
}

void ProgramViewMargin::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Window));
  const ProgramView& v = *view_;
  const std::uint64_t count = v.LineCount();
  const int rowHeight = v.RowHeight();
  const QColor markColour = ProgramViewMarkColour(colours);
  const QColor sign = colours.color(QPalette::Base).lightness() > 128 ? QColor(214, 120, 0) : QColor(255, 176, 64);
  // Starts above the margin's top when topRow_ rows of the top line are scrolled away.
  int y = v.TopPad() - v.topRow_ * rowHeight;
  for (std::uint64_t line = v.topLine_; line < count && y < height(); ++line) {
    const int rows = v.RowsOf(line);
    const QRect lineRect(0, y, width(), rows * rowHeight);
    if (v.marks_.count(line)) {
      painter.fillRect(lineRect, markColour);
      painter.fillRect(QRect(1, y + 1, kSign - 1, rows * rowHeight - 2), sign);
    }
    QFont font = painter.font();
    font.setBold(line == v.caret_.line);
    painter.setFont(font);
    painter.setPen(line == v.caret_.line ? colours.color(QPalette::Text) : colours.color(QPalette::PlaceholderText));
    // The number is one row high, so a wrapped line shows it only beside its first row.
    painter.drawText(QRect(kSign + kGap, y, width() - kSign - 2 * kGap, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(LineIndex(line).Number().value()));
    y += rows * rowHeight;
  }
}

void ProgramViewMargin::mousePressEvent(QMouseEvent* event) {
  // A click on a number goes to the start of its line.
  if (event->button() != Qt::LeftButton) return;
  const ProgramView::Place at = view_->PlaceAt(QPoint(0, event->position().toPoint().y()));
  view_->setFocus(Qt::MouseFocusReason);
  view_->SetCaret({at.line, 0}, event->modifiers() & Qt::ShiftModifier);
}

}  // namespace trelvane

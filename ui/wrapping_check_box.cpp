#include "ui/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace trelvane {
namespace {

constexpr int kCaptionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

// The caption as drawn: it breaks at blanks only, never inside "G-code".
QString Drawn(QString caption) { return caption.replace(QLatin1Char('-'), QChar(0x2011)); }

}  // namespace

int WrappingCheckBox::IndicatorSpace() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::CaptionRect() const { return rect().adjusted(IndicatorSpace(), 0, 0, 0); }

QSize WrappingCheckBox::sizeHint() const {
  const int wide = std::max(width(), IndicatorSpace() + fontMetrics().averageCharWidth() * 8);
  const QRect caption = fontMetrics().boundingRect(QRect(0, 0, wide - IndicatorSpace(), 10000), kCaptionFlags, Drawn(text()));
  return {wide, std::max(caption.height(), QCheckBox::sizeHint().height())};
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The indicator beside the caption's first row, drawn by the style as any
  // check box's, with its focus frame.
  option.text.clear();
  option.rect.setHeight(std::min(height(), fontMetrics().height() + 2));
  painter.drawControl(QStyle::CE_CheckBox, option);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(CaptionRect().adjusted(0, 1, 0, 0), kCaptionFlags, Drawn(text()));
}

}  // namespace trelvane

#include "ui/window_style.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/twips.h"

namespace trelvane {
namespace {

// The plans' font size at the default text size, and that text size.
constexpr int kPlanPixels = 11;
constexpr double kDefaultPoints = 9.0;
// The font the plans were fitted to (DejaVu Sans at 11 pixels): its dialog
// unit (the mean width of the 52 letters, as Windows measures one) and its
// line height.
constexpr double kPlanLetterWidth = 6.786;
constexpr double kPlanLineHeight = 12.80;

double TextScale(const QFont& font) {
  const double points = font.pointSizeF();
  return points > kDefaultPoints ? points / kDefaultPoints : 1.0;
}

}  // namespace

QFont PlanFont() {
  QFont font = QApplication::font();
  font.setPixelSize(static_cast<int>(std::lround(kPlanPixels * TextScale(QApplication::font()))));
  return font;
}

void UsePlanFont(QWidget* window) {
  // The window's own family and style, at the plan's size for the
  // application's text size.
  QFont font = window->font();
  font.setPixelSize(PlanFont().pixelSize());
  window->setFont(font);
}

double LayoutScale() {
  static QFont measured;
  static double scale = 1.0;
  static bool known = false;
  const QFont font = PlanFont();
  if (known && font == measured) return scale;
  const QFontMetricsF metrics(font);
  const double letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
  const double wider = std::max({TextScale(QApplication::font()), letters / kPlanLetterWidth,
                                 metrics.height() / kPlanLineHeight});
  // Less than half a percent is rounding, not a larger font: the plans stand as drawn.
  scale = wider < 1.005 ? 1.0 : wider;
  measured = font;
  known = true;
  return scale;
}

void FitFrameTitle(QGroupBox* frame) {
  if (frame->title().isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(frame);
  option.text = frame->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.textAlignment = frame->alignment();
  option.lineWidth = 1;
  const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
  const int inset = std::max(0, title.left());
  const int needed = inset + frame->fontMetrics().horizontalAdvance(frame->title()) + inset;
  if (needed > frame->width()) frame->resize(needed, frame->height());
}

}  // namespace trelvane

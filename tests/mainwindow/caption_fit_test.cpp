// Every caption, label and button text of the main window and of the windows
// it opens shows whole, in the default font, in larger text sizes (the
// application font at 125 %, 150 % and 200 % of its default point size, as
// a larger desktop font or Windows' "Make text bigger" give it) and in a
// wide font (a substitute font, as Wine draws with): each text fits its
// control, and each control lies inside what its container shows. High-DPI
// scaling (QT_SCALE_FACTOR) is left out: it scales logical pixels, fonts and
// places together and leaves the layout as it is.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextDocument>

#include "mainwindow/frm_modify.h"
#include "tests/mainwindow/frm_post_fixture.h"
#include "ui/twips.h"
#include "ui/wrapping_check_box.h"
#include "viewers/frm_about.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"

namespace trelvane::test_support {
namespace {

// The caption as drawn: "&" marks a mnemonic and takes no room.
QString Shown(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// Why `control`'s text does not show whole, or an empty text when it does.
QString TextMisfit(QWidget* control) {
  const QFontMetrics metrics = control->fontMetrics();
  QStyle* style = control->style();
  const int width = control->width();
  if (auto* box = qobject_cast<WrappingCheckBox*>(control)) {
    // Each word fits beside the indicator, and the wrapped rows fit its height.
    const int room = width - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) -
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    for (const QString& word : Shown(box->text()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (metrics.horizontalAdvance(word) > room) return QStringLiteral("the word \"%1\" is wider than %2 px").arg(word).arg(room);
    }
    if (box->sizeHint().height() > box->height()) {
      return QStringLiteral("its rows need %1 px, it has %2").arg(box->sizeHint().height()).arg(box->height());
    }
    return {};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (button->text().isEmpty()) return {};
    int need = metrics.horizontalAdvance(Shown(button->text()));
    if (qobject_cast<QCheckBox*>(button)) {
      need += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
              style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    } else if (qobject_cast<QRadioButton*>(button)) {
      need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
              style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    } else {
      // A push button's bevel on both sides.
      need += 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    }
    if (need > width) return QStringLiteral("needs %1 px, has %2").arg(need).arg(width);
    if (metrics.height() > button->height()) {
      return QStringLiteral("text %1 px high, button %2").arg(metrics.height()).arg(button->height());
    }
    return {};
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    if (label->text().isEmpty() || label->pixmap().isNull() == false) return {};
    const QMargins margins = label->contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * label->margin();
    if (label->wordWrap() || Qt::mightBeRichText(label->text())) {
      const int need = label->heightForWidth(width);
      if (need > label->height()) return QStringLiteral("needs %1 px high, has %2").arg(need).arg(label->height());
      if (!label->wordWrap() && label->sizeHint().width() > width) {
        return QStringLiteral("needs %1 px, has %2").arg(label->sizeHint().width()).arg(width);
      }
      return {};
    }
    int need = 0;
    for (const QString& row : Shown(label->text()).split(QLatin1Char('\n'))) {
      need = std::max(need, metrics.horizontalAdvance(row));
    }
    if (need > inner) return QStringLiteral("needs %1 px, has %2").arg(need).arg(inner);
    return {};
  }
  if (auto* frame = qobject_cast<QGroupBox*>(control)) {
    if (frame->title().isEmpty()) return {};
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.textAlignment = frame->alignment();
    option.lineWidth = 1;
    const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    const int need = metrics.horizontalAdvance(Shown(frame->title()));
    if (title.left() + need > frame->width() || title.right() > frame->width() - 1) {
      return QStringLiteral("its title needs %1 px from %2, the frame is %3 wide").arg(need).arg(title.left()).arg(width);
    }
    return {};
  }
  return {};
}

// Every shown text control of `window` whose text is cut or that stands
// partly outside its container, named with the reason.
QStringList Misfits(QWidget* window) {
  QStringList found;
  const QList<QWidget*> controls = window->findChildren<QWidget*>();
  for (QWidget* control : controls) {
    if (!control->isVisibleTo(window)) continue;
    if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control) &&
        !qobject_cast<QGroupBox*>(control)) {
      continue;
    }
    // Tab bars' and other composite widgets' own buttons are the style's.
    if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_"))) continue;
    const QString name = window->objectName() + QLatin1Char('.') + control->objectName();
    QString misfit = TextMisfit(control);
    // In which font, and at what layout scale: a misfit under another
    // platform is read from this alone.
    if (!misfit.isEmpty()) {
      misfit += QStringLiteral(" (%1 %2 px, layout scale %3)")
                    .arg(QFontInfo(control->font()).family())
                    .arg(QFontInfo(control->font()).pixelSize())
                    .arg(LayoutScale());
    }
    if (!misfit.isEmpty()) found << name + QStringLiteral(" \"") + Shown(control->property("text").toString() +
                                                                             control->property("title").toString()) +
                                        QStringLiteral("\": ") + misfit;
    QWidget* container = control->parentWidget();
    if (container && !container->rect().contains(control->geometry())) {
      found << name + QStringLiteral(" stands outside %1 (%2,%3 %4x%5 in %6x%7)")
                          .arg(container->objectName())
                          .arg(control->x())
                          .arg(control->y())
                          .arg(control->width())
                          .arg(control->height())
                          .arg(container->width())
                          .arg(container->height());
    }
  }
  return found;
}

struct FontCase {
  const char* name;
  double scale;   // of the default point size
  bool wide;      // a wide substitute font instead of the default family
};

const FontCase kFonts[] = {
    {"100 %", 1.0, false},  {"125 %", 1.25, false}, {"150 %", 1.5, false},
    {"200 %", 2.0, false},  {"wide font", 1.0, true}, {"wide font at 150 %", 1.5, true},
};

class CaptionFitTest : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    defaultFont_ = QApplication::font();
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top != &window() && top->isVisible()) top->close();
    }
    FrmPostTest::TearDown();
    QApplication::setFont(defaultFont_);
  }

  QFont defaultFont_;
};

TEST_F(CaptionFitTest, EveryTextShowsWholeInEveryFontSize) {
  WriteLines(app() / "fanuc.h", {"%", "O0001 (MODEL)", "G43 Z H01", "M03 S"});
  WriteLines(app() / "fanuc.f", {"M30", "%"});
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    // The wide font: the default family drawn a quarter wider, as a
    // substitute font for a missing one may be.
    QFont font = defaultFont_;
    if (c.wide) font.setStretch(125);
    font.setPointSizeF(defaultFont_.pointSizeF() * c.scale);
    QApplication::setFont(font);
    Open();
    QStringList misfits = Misfits(&window());
    // The windows the main window opens, in the same font.
    QPointer<frmModify> modify = frmModify::Open(&window());
    QPointer<frmAbout> about = frmAbout::Open(&window());
    QPointer<frmView> viewer = frmView::Open();
    QPointer<frmFormatView> format = frmFormatView::Open(ControllerFormat::Fanuc, app());
    for (QWidget* secondary : std::initializer_list<QWidget*>{modify, about, viewer, format}) {
      ASSERT_NE(secondary, nullptr);
      misfits += Misfits(secondary);
    }
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(QLatin1Char('\n')).toStdString();
    for (QWidget* secondary : std::initializer_list<QWidget*>{modify, about, viewer, format}) {
      if (secondary) secondary->close();
    }
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace trelvane::test_support

#pragma once

// The margin beside a ProgramView's text: the line numbers a machinist
// quotes ("line 1204 of the .tap") and the signs of marked lines.

#include <QColor>
#include <QWidget>

class QFontMetrics;
class QPalette;

namespace trelvane {

class ProgramView;

// The background of a marked line, for the given colours.
QColor ProgramViewMarkColour(const QPalette& palette);

class ProgramViewMargin : public QWidget {
  Q_OBJECT

 public:
  explicit ProgramViewMargin(ProgramView* view);

  // The width that holds numbers of `digits` digits and the mark sign.
  static int WidthFor(const QFontMetrics& metrics, int digits);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ProgramView* view_;
};

}  // namespace trelvane

#pragma once

// A check box whose caption wraps, at its blanks, onto as many rows as its
// height holds, for a caption longer than the narrow frame it stands in. Its text stays the
// whole caption, so a screen reader reads it as a sighted user does, and a
// click anywhere on it, caption rows included, toggles it.

#include <QCheckBox>

namespace trelvane {

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

  // As wide as it stands, as high as its caption wrapped at that width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  // Where the caption goes: right of the indicator, to the box's right edge.
  QRect CaptionRect() const;
  int IndicatorSpace() const;
};

}  // namespace trelvane

#pragma once

// What a screen reader is told of a ProgramView: a read-only, multi-line
// text, whose text is the lines the view offers a reader (the whole of a
// short file, the lines around the view of a long one), with its caret, its
// selection and the rectangles of its characters; the name the window gives
// the view; its value the caret's line; its description where the caret is
// ("Line 12 of 340") and the mark of a marked line.

#include <QAccessibleWidget>

namespace trelvane {

class ProgramView;

class ProgramViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ProgramViewAccessible(ProgramView* view);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text kind) const override;

  // QAccessibleTextInterface, offsets in ProgramView::ReaderText().
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  ProgramView* view() const;
};

// Lets Qt make a ProgramViewAccessible for every ProgramView; called once by
// the first view made.
void InstallProgramViewAccessibility();

}  // namespace trelvane

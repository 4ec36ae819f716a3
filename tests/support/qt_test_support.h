#pragma once

// The one harness for tests that drive real Qt widgets: the application
// object, an answerer for modal message boxes so no test can hang on one,
// widgets found by object name, windows closed between tests, and mouse and
// keyboard actions on lists and buttons.

#include <QAbstractItemView>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace trelvane::test_support {

// The test program's one QApplication, made on first use.
QApplication& TestApplication();

// A modal window that the answerer closed, as the user saw it.
struct AnsweredBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;  // sorted
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QWidget* parent = nullptr;
  QString pressed;  // the text of the button pressed; empty for a dialog that was rejected
};

// While it lives, answers every modal message box that opens, and rejects
// any other modal dialog, recording each one. A box is answered with the
// button given (its escape button when it has no such button), or with a
// key sent to it (Enter, Escape) so that its default and escape buttons are
// exercised. It looks every few milliseconds, also inside the boxes' own
// event loops.
class ModalAnswerer : public QObject {
 public:
  explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
  explicit ModalAnswerer(Qt::Key key);
  ~ModalAnswerer() override;

  const std::vector<AnsweredBox>& Boxes() const { return boxes_; }
  QStringList Texts() const;

  // Runs when a box is seen, before it is answered: a test can look at the
  // state of its windows at that moment.
  std::function<void(const AnsweredBox&)> onSeen;

 private:
  void Look();

  QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
  int key_ = 0;
  std::vector<AnsweredBox> boxes_;
  QTimer timer_;
};

// The child of `root` with that object name and type; fails the test (and
// gives null) when there is none.
template <class T>
T* Find(const QObject* root, const QString& name) {
  T* found = root ? root->findChild<T*>(name) : nullptr;
  if (!found) ADD_FAILURE() << "no " << name.toStdString() << " of the expected type";
  return found;
}

// Closes every window the test left open and lets Qt delete them, so the
// next test finds none of them.
void CloseAllWindows();

// A test that starts and ends with no window open.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseAllWindows(); }
  void TearDown() override { CloseAllWindows(); }
};

// How many open top-level windows are named `objectName`.
int OpenWindowsNamed(const QString& objectName);

// Shows a window and waits until it is exposed and active.
void ShowAndActivate(QWidget* window);

// The first index (depth first) whose display text is `text`; invalid when none.
QModelIndex IndexOf(const QAbstractItemView* view, const QString& text);

// Mouse actions on an item of a list or tree, as a user does them.
void ClickIndex(QAbstractItemView* view, const QModelIndex& index,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void DoubleClickIndex(QAbstractItemView* view, const QModelIndex& index);
void ClickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void ClickText(QAbstractItemView* view, const QString& text,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Clicks a button with the mouse (a disabled button ignores it, as for a user).
void ClickWidget(QWidget* widget);

// The display texts of a view's items, depth first.
QStringList ItemTexts(const QAbstractItemView* view);

// The rows of a list view that are selected, in order.
std::vector<int> SelectedRows(const QAbstractItemView* view);

// Lets events run until `done` holds or `timeoutMs` passes; true when it held.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace trelvane::test_support

#pragma once

// Answers the modal message boxes a test provokes, so that none of them ever
// waits for a person, and records what each of them said.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace trelvane::test_support {

// A message box as the user saw it.
struct SeenMessageBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;  // sorted
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QWidget* parent = nullptr;
};

// How a box is answered: a click on a button, or a key (Enter, Escape) sent
// to the box so that its default and escape buttons are exercised.
struct MessageBoxReply {
  QMessageBox::StandardButton click = QMessageBox::NoButton;
  int key = 0;

  static MessageBoxReply Click(QMessageBox::StandardButton button) { return {button, 0}; }
  static MessageBoxReply Key(int key) { return {QMessageBox::NoButton, key}; }
};

// While it lives, every modal message box that comes up is recorded and
// answered with `reply`.
class MessageBoxAnswer {
 public:
  explicit MessageBoxAnswer(MessageBoxReply reply = MessageBoxReply::Click(QMessageBox::Ok));

  const std::vector<SeenMessageBox>& seen() const { return seen_; }

  // Runs when a box is seen, before it is answered: a test can look at the
  // state of its windows at that moment.
  std::function<void(const SeenMessageBox&)> onSeen;

 private:
  void Poll();

  MessageBoxReply reply_;
  QTimer timer_;
  std::vector<SeenMessageBox> seen_;
};

}  // namespace trelvane::test_support

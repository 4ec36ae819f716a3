/*
 * Answers modal message boxes from a 5 ms timer. On each tick it looks at the active modal widget.
 * A visible QMessageBox that is not yet marked as answered gets marked, is recorded in seen_ with
 * its buttons sorted, and is passed to onSeen. It is then answered by sending the reply's key, by
 * clicking the reply's button, or by rejecting the box.
 */
#include "tests/viewers/message_box_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace trelvane::test_support {

MessageBoxAnswer::MessageBoxAnswer(MessageBoxReply reply) : reply_(reply) {
  // Polls from inside the box's own event loop; no deadline is involved.
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

void MessageBoxAnswer::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // The "answered" property stops a box that stays up across several ticks from being recorded and
  // answered twice.
  if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
  box->setProperty("answered", true);

  SeenMessageBox seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  for (QAbstractButton* button : box->buttons()) seen.buttons.push_back(box->standardButton(button));
  std::sort(seen.buttons.begin(), seen.buttons.end());
  if (QPushButton* def = box->defaultButton()) seen.defaultButton = box->standardButton(def);
  seen.parent = box->parentWidget();
  seen_.push_back(seen);
  if (onSeen) onSeen(seen_.back());

  if (reply_.key != 0) {
    QTest::keyClick(box, static_cast<Qt::Key>(reply_.key));
  } else if (QAbstractButton* button = box->button(reply_.click)) {
    button->click();
  } else {
    box->reject();  // the reply's button is missing; the test sees it in `seen`
  }
}

}  // namespace trelvane::test_support

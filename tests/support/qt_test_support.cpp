/*
 * Helpers for tests that drive real Qt widgets: they reach the one QApplication made in main,
 * answer modal windows from a timer, find and click items in item views, and close windows between
 * tests. ModalAnswerer's QTimer fires every 5 ms, and because a modal box runs its own event loop
 * the timer still fires while the box is open, so Look can record the box and then close it. The
 * view helpers walk the model depth first from the invisible root, looking only at column 0. The
 * click helpers scroll an index into view and then click the centre of its visual rectangle.
 */
#include "tests/support/qt_test_support.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace trelvane::test_support {

// Aborting instead of returning keeps every later helper from using a null instance.
QApplication& TestApplication() {
  // qt_test_main.cpp makes the one application in main(), so that it goes
  // before Qt's own statics do.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    ADD_FAILURE() << "window tests need qt_test_main.cpp as their main()";
    std::abort();
  }
  // Without this, closing the last window between tests would make a running event loop quit the
  // application.
  QApplication::setQuitOnLastWindowClosed(false);
  return *app;
}

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
  // Makes a missing application fail the test before the timer, which needs the application's
  // event loop, is started.
  TestApplication();
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Look);
  timer_.start(5);
}

// A nonzero key_ makes Look send that key instead of clicking a button.
ModalAnswerer::ModalAnswerer(Qt::Key key) : ModalAnswerer(QMessageBox::NoButton) { key_ = key; }

ModalAnswerer::~ModalAnswerer() = default;

QStringList ModalAnswerer::Texts() const {
  QStringList texts;
  for (const AnsweredBox& box : boxes_) texts << box.text;
  return texts;
}

void ModalAnswerer::Look() {
  QWidget* modal = QApplication::activeModalWidget();
  // The "answered" property marks a window already handled, so a box or dialog still visible at
  // the next tick is not recorded or closed twice.
  if (!modal || !modal->isVisible() || modal->property("answered").toBool()) return;
  modal->setProperty("answered", true);
  auto* box = qobject_cast<QMessageBox*>(modal);
  // A modal widget that is neither a message box nor a dialog is only marked, not recorded or
  // closed.
  if (!box) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      boxes_.push_back({dialog->windowTitle(), QString(), QMessageBox::NoIcon, {}, QMessageBox::NoButton,
                        dialog->parentWidget(), QString()});
      dialog->reject();
    }
    return;
  }

  AnsweredBox seen{box->windowTitle(), box->text(), box->icon(), {}, QMessageBox::NoButton, box->parentWidget(),
                   QString()};
  for (QAbstractButton* button : box->buttons()) seen.buttons.push_back(box->standardButton(button));
  // Sorting by StandardButton value makes the list independent of the order the box lays its
  // buttons out in.
  std::sort(seen.buttons.begin(), seen.buttons.end());
  if (QPushButton* def = box->defaultButton()) seen.defaultButton = box->standardButton(def);
  boxes_.push_back(seen);
  if (onSeen) onSeen(boxes_.back());

  // Clicking can run slots that open another modal box, and Look then runs again and may grow
  // boxes_, so the entry is reached by index, not by reference.
  const size_t index = boxes_.size() - 1;
  if (key_ != 0) {
    QTest::keyClick(box, static_cast<Qt::Key>(key_));
  } else {
    // The order of choice is the asked-for button, then the escape button, then the first button;
    // a box with no buttons is rejected.
    QAbstractButton* button = box->button(answer_);
    if (!button) button = box->escapeButton();
    if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button) {
      button->click();
    } else {
      box->reject();
    }
  }
  // Read after the click or key, so it holds whichever button the key chose; it stays empty after
  // a reject.
  if (QAbstractButton* pressed = box->clickedButton()) boxes_[index].pressed = pressed->text();
}

void CloseAllWindows() {
  QApplication::closeAllWindows();
  // Windows that delete themselves on close only post a deferred delete; sending those events now
  // deletes them before the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int OpenWindowsNamed(const QString& objectName) {
  int count = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden windows that still exist are not counted.
    if (window->objectName() == objectName && window->isVisible()) ++count;
  }
  return count;
}

void ShowAndActivate(QWidget* window) {
  window->show();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  // Offscreen windows are not always made active; exposure is what counts.
  (void)QTest::qWaitForWindowActive(window);
}

QModelIndex IndexOf(const QAbstractItemView* view, const QString& text) {
  const QAbstractItemModel* model = view->model();
  std::function<QModelIndex(const QModelIndex&)> search = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      QModelIndex index = model->index(row, 0, parent);
      if (index.data().toString() == text) return index;
      QModelIndex below = search(index);
      if (below.isValid()) return below;
    }
    return QModelIndex();
  };
  return search(QModelIndex());
}

void ClickIndex(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
  ASSERT_TRUE(index.isValid());
  view->scrollTo(index);
  // visualRect is in viewport coordinates, so the click goes to the viewport, not the view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

void DoubleClickIndex(QAbstractItemView* view, const QModelIndex& index) {
  ASSERT_TRUE(index.isValid());
  view->scrollTo(index);
  const QPoint at = view->visualRect(index).center();
  // A user's double click is a click followed by the double-click event.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void ClickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers) {
  // Only a top-level row in column 0 is reached.
  ClickIndex(view, view->model()->index(row, 0), modifiers);
}

void ClickText(QAbstractItemView* view, const QString& text, Qt::KeyboardModifiers modifiers) {
  QModelIndex index = IndexOf(view, text);
  ASSERT_TRUE(index.isValid()) << "no item " << text.toStdString();
  ClickIndex(view, index, modifiers);
}

void ClickWidget(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

QStringList ItemTexts(const QAbstractItemView* view) {
  QStringList texts;
  const QAbstractItemModel* model = view->model();
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      QModelIndex index = model->index(row, 0, parent);
      texts << index.data().toString();
      walk(index);
    }
  };
  walk(QModelIndex());
  return texts;
}

std::vector<int> SelectedRows(const QAbstractItemView* view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  // Sorted ascending, so tests compare rows regardless of selection order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  // Processes events between checks and returns done's last result.
  return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace trelvane::test_support

#pragma once

// Shared by the window tests: every test starts and ends with no window open.

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace trelvane::test_support {

// Closes every window the test left open and lets Qt delete them, so the
// next test finds none of them.
inline void CloseAllWindows() {
  QApplication::closeAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseAllWindows(); }
  void TearDown() override { CloseAllWindows(); }
};

// The one widget of type W named `name` below `parent`; fails the test when missing.
template <class W>
W* Find(QObject* parent, const char* name) {
  W* widget = parent ? parent->findChild<W*>(name) : nullptr;
  if (widget == nullptr) ADD_FAILURE() << "no widget named " << name;
  return widget;
}

// How many open top-level windows are named `objectName`.
inline int OpenWindowsNamed(const char* objectName) {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == objectName && w->isVisible()) ++count;
  }
  return count;
}

}  // namespace trelvane::test_support

#pragma once

#include <QPointer>
#include <QWidget>

namespace trelvane {

// Puts a window, frame included, in the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

// Shows a window that may be hidden, minimised or behind others, and gives it
// the focus.
void BringToFront(QWidget* window);

// The window held in `slot` while it is open (shown, perhaps minimised). A
// window that was closed stays hidden until Qt deletes it; it no longer counts.
template <class Window>
Window* OpenWindow(const QPointer<Window>& slot) {
  return slot && slot->isVisible() ? slot.data() : nullptr;
}

// Opens the one window of its kind that `slot` holds: an open one comes to
// the front as it is; otherwise `make()` makes a new one, which is centred on
// the screen and then brought to the front.
template <class Window, class Make>
Window* OpenOnly(QPointer<Window>& slot, Make make) {
  if (!OpenWindow(slot)) {
    slot = make();
    CentreOnScreen(slot);
  }
  BringToFront(slot);
  return slot;
}

}  // namespace trelvane

#include "ui/window_style.h"

#include <QFont>
#include <QWidget>

namespace trelvane {

void UsePlanFont(QWidget* window) {
  QFont font = window->font();
  font.setPixelSize(11);
  window->setFont(font);
}

}  // namespace trelvane

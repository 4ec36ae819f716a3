#include "viewers/text_box.h"

#include <QMessageBox>
#include <QPlainTextEdit>

#include "ui/qt_text.h"

namespace trelvane {

QPlainTextEdit* NewViewBox(const QString& objectName, const QString& accessibleName, QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(objectName);
  box->setAccessibleName(accessibleName);
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setTabChangesFocus(true);
  return box;
}

void ReportUnshownFiles(QWidget* parent, const QString& title, std::initializer_list<const ViewBox*> boxes) {
  QString problems;
  int failed = 0;
  for (const ViewBox* box : boxes) {
    if (box->ok()) continue;
    problems += "\n\n" + TextForDisplay(*box->failure);
    ++failed;
  }
  if (failed == 0) return;
  const QString lead = failed == 1 ? "This file cannot be shown; its box stays empty."
                                   : "These files cannot be shown; their boxes stay empty.";
  QMessageBox::warning(parent, title, lead + problems);
}

}  // namespace trelvane

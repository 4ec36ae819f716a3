/*
 * Shows a modal question box named ConfirmDelete, with Cancel as both default and escape button,
 * and reports whether exec returned OK.
 */
#include "mainwindow/confirm_delete.h"

#include <QMessageBox>

#include "maintenance/delete_outputs.h"

namespace trelvane {

bool ConfirmDelete(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, kDeleteConfirmTitle, kDeleteConfirmPrompt,
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setObjectName("ConfirmDelete");
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace trelvane

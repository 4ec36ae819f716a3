/*
 * Creates ProgramView boxes, loads a file into one and returns a read failure as its message, and
 * gathers such messages into one warning; ShowInBox clears the box first, so a box given no path,
 * or whose file fails, ends up empty.
 */
#include "viewers/text_box.h"

#include <QMessageBox>

#include "files/file_error.h"
#include "ui/qt_text.h"
#include "viewers/program_view.h"

namespace trelvane {

ProgramView* NewViewBox(const QString& objectName, const QString& accessibleName, QWidget* parent) {
  auto* box = new ProgramView(parent);
  box->setObjectName(objectName);
  box->setAccessibleName(accessibleName);
  return box;
}

std::optional<std::string> ShowInBox(ProgramView* box, const std::optional<std::filesystem::path>& path) {
  box->Clear();
  if (!path) return std::nullopt;
  try {
    box->ShowFile(*path);
  } catch (const FileError& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

void ReportUnshownFiles(QWidget* parent, const QString& title, const std::vector<std::string>& failures) {
  if (failures.empty()) return;
  QString problems;
  // Each file's message follows the lead sentence after a blank line.
  for (const std::string& failure : failures) problems += "\n\n" + TextForDisplay(failure);
  const QString lead = failures.size() == 1 ? "This file cannot be shown; its box stays empty."
                                            : "These files cannot be shown; their boxes stay empty.";
  QMessageBox::warning(parent, title, lead + problems);
}

}  // namespace trelvane

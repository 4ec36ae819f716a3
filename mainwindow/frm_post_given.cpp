// The files the main window is given: the programs and folders it is
// started with (a file manager's "Open with" starts it so) and those dropped
// on its sides from a file manager. They open as the user would open them:
// the folder opened in the folder list, the programs clicked in the file list.

#include <QDir>
#include <QFontMetrics>
#include <QScreen>
#include <QGroupBox>
#include <QMessageBox>
#include <QTimer>

#include "mainwindow/drop_target.h"
#include "mainwindow/file_list.h"
#include "mainwindow/folder_list.h"
#include "mainwindow/frm_post.h"
#include "ui/qt_text.h"

namespace trelvane {

void frmPost::AcceptDrops() {
  inputDrop_ = new DropTarget(fraInput, GivenTo::kInputSide,
                              QStringLiteral("Drop \".tap\" programs or a folder here"));
  outputDrop_ = new DropTarget(fraOutput, GivenTo::kOutputSide,
                               QStringLiteral("Drop a folder or \".ncd\" programs here"));
  connect(inputDrop_, &DropTarget::Dropped, this,
          [this](const std::vector<std::filesystem::path>& paths) { OpenGivenFiles(paths, GivenTo::kInputSide); });
  connect(outputDrop_, &DropTarget::Dropped, this,
          [this](const std::vector<std::filesystem::path>& paths) { OpenGivenFiles(paths, GivenTo::kOutputSide); });
}

bool frmPost::OpenSideFolder(FolderList* folder, FileList* files, const std::filesystem::path& path,
                             QString& reason) {
  const QString text = PathText(path);
  const bool there = folder->Path() == QDir::cleanPath(QDir(text).absolutePath());
  if (!folder->SetPath(text, &reason)) return false;
  // Opening the folder re-reads its list; where the side is already, the
  // list is re-read here, so a program saved since is found.
  if (there) RereadList(files);
  return true;
}

void frmPost::OpenGivenFiles(const std::vector<std::filesystem::path>& paths, GivenTo to) {
  const GivenFiles given = SortGivenFiles(paths, to);
  std::vector<NotOpened> notOpened = given.refused;
  notOpened.insert(notOpened.end(), given.leftOut.begin(), given.leftOut.end());

  // Opens one side's folder and selects its programs there, then runs the
  // list's click, as the user's click would.
  const auto open = [&](FolderList* folder, FileList* files, const std::filesystem::path& path,
                        const std::vector<std::filesystem::path>& programs, void (frmPost::*click)()) {
    if (path.empty()) return;
    QString reason;
    if (!OpenSideFolder(folder, files, path, reason)) {
      notOpened.push_back({path, "the folder cannot be read: " + TextBytes(reason)});
      return;
    }
    if (programs.empty()) return;
    for (const std::filesystem::path& name : files->SelectEntries(programs)) {
      notOpened.push_back({path / name, "its folder's list does not show it (names beginning with a point are hidden)"});
    }
    if (!files->AnySelected()) return;
    files->setFocus(Qt::OtherFocusReason);
    (this->*click)();
  };
  // The output side first: a selection made on the input side then drops
  // any on the output side, as a click in the input list does.
  open(dirOut, filListOut, given.outputFolder, given.outputPrograms, &frmPost::filListOut_Click);
  open(dirIn, filListIn, given.inputFolder, given.inputPrograms, &frmPost::filListIn_Click);

  if (notOpened.empty()) return;
  // The box names what fits on the screen, each path shortened in its
  // middle to a line's width (a path has no blank to wrap at), and counts
  // the rest; Show Details lists every one whole.
  const QFontMetrics metrics(font());
  const int listed = NotOpenedListed(screen() != nullptr ? screen()->availableGeometry().height() : 600,
                                     metrics.lineSpacing());
  const int pathWidth = metrics.averageCharWidth() * kNotOpenedPathChars;
  QString text = QStringLiteral("Some of what Trelvane was given was not opened:\n");
  QString details;
  for (std::size_t i = 0; i < notOpened.size(); ++i) {
    const QString path = DisplayPath(notOpened[i].path);
    const QString reason = TextForDisplay(notOpened[i].reason);
    if (i < static_cast<std::size_t>(listed)) {
      text += QStringLiteral("\n%1: %2").arg(metrics.elidedText(path, Qt::ElideMiddle, pathWidth), reason);
    }
    details += QStringLiteral("%1: %2\n").arg(path, reason);
  }
  if (notOpened.size() > static_cast<std::size_t>(listed)) {
    const std::size_t rest = notOpened.size() - static_cast<std::size_t>(listed);
    text += QStringLiteral("\n... and %1 more not opened (Show Details lists them all).")
                .arg(static_cast<qulonglong>(rest));
  }
  // Said once the window shows what was opened, and never inside a drop,
  // which the file manager waits for.
  QTimer::singleShot(0, this, [this, text, details] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trelvane"), text, QMessageBox::Ok, this);
    box.setDetailedText(details);
    box.exec();
  });
}


}  // namespace trelvane

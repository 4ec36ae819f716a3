#include "mainwindow/frm_post.h"

#include <QCloseEvent>
#include <QDir>
#include <QLayout>
#include <QStatusBar>
#include <QTimer>

#include "shop/version.h"
#include "mainwindow/drive_list.h"
#include "mainwindow/drive_roots.h"
#include "mainwindow/file_list.h"
#include "mainwindow/folder_list.h"
#include "ui/program_icon.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"

namespace trelvane {

frmPost::frmPost(std::filesystem::path appFolder, QStringList driveRoots, QWidget* parent)
    : QMainWindow(parent, kCloseBoxWindow), appFolder_(std::move(appFolder)) {
  setObjectName(QStringLiteral("frmPost"));
  setWindowTitle(QStringLiteral("Trelvane v") + QLatin1String(kVersion));
  setWindowIcon(ProgramIcon());
  // The places of the controls are fixed in pixels and were drawn for the
  // plan's font; every control takes it from the window.
  UsePlanFont(this);

  workingFolder_ = QDir::cleanPath(QDir::currentPath());
  driveRoots_ = driveRoots.isEmpty() ? SystemDriveRoots(workingFolder_) : driveRoots;

  BuildControls();
  BuildMenus();
  BuildStatusBar();
  SetKeyboardOrder();

  // Both sides open on the working folder, before any handler listens.
  QString reason;
  if (!dirIn->SetPath(workingFolder_, &reason)) {
    // Started in a folder that cannot be read: open its nearest readable
    // parent and say so once the window is up.
    QDir up(workingFolder_);
    while (up.cdUp() && !dirIn->SetPath(up.absolutePath())) {
    }
    const QString failed = workingFolder_;
    QTimer::singleShot(0, this, [this, failed, reason] {
      ReportUnreadable(QStringLiteral("folder"), failed, reason);
    });
  }
  dirOut->SetPath(dirIn->Path());
  filListIn->SetFolder(dirIn->Path());
  filListOut->SetFolder(dirOut->Path());
  drvIn->ShowDriveOf(dirIn->Path());
  drvOut->ShowDriveOf(dirOut->Path());

  ConnectEvents();
  ConnectCommands();
  AcceptDrops();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmPost::~frmPost() = default;

void frmPost::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CentreOnScreen(this);
}

void frmPost::closeEvent(QCloseEvent* event) {
  // A run in progress stops at its next line and leaves no half-written
  // program; the handler that started it then returns on its own.
  CancelRun();
  QMainWindow::closeEvent(event);
}

}  // namespace trelvane

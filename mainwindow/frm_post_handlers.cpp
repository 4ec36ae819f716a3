// The main window's event handlers. Each runs its steps in a fixed order;
// setting the model name's text or a folder list's folder raises that
// control's own event at once, inside the running handler.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "conversion/conversion.h"
#include "mainwindow/command_scope.h"
#include "mainwindow/drive_list.h"
#include "mainwindow/drive_roots.h"
#include "mainwindow/file_list.h"
#include "mainwindow/folder_list.h"
#include "mainwindow/frm_post.h"
#include "mainwindow/run_progress_display.h"
#include "ui/qt_text.h"

namespace trelvane {

void frmPost::ConnectEvents() {
  // Escape stops a run from wherever the focus is, the Modify dialog too;
  // only while one runs, so the windows keep their own Escape otherwise.
  command_.escapeStops = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  command_.escapeStops->setContext(Qt::ApplicationShortcut);
  command_.escapeStops->setEnabled(false);
  connect(command_.escapeStops, &QShortcut::activated, this, [this] {
    if (!command_.runInProgress) return;
    command_.stoppedByEscape = true;
    CancelRun();
  });

  connect(txtModelName, &QLineEdit::textChanged, this, &frmPost::txtModelName_Change);
  connect(cmdReset, &QPushButton::clicked, this, &frmPost::cmdReset_Click);

  // An option button's Click is its being chosen, by mouse, keyboard or code.
  const std::pair<QRadioButton*, void (frmPost::*)()> options[] = {
      {optKavrel, &frmPost::optKavrel_Click},         {optFanuc, &frmPost::optFanuc_Click},
      {optMitsubishi, &frmPost::optMitsubishi_Click}, {optSiemens, &frmPost::optSiemens_Click},
      {optUserDef, &frmPost::optUserDef_Click}};
  for (const auto& [option, handler] : options) {
    connect(option, &QRadioButton::toggled, this, [this, handler = handler](bool chosen) {
      if (chosen) (this->*handler)();
    });
  }

  connect(cmdRefresh, &QPushButton::clicked, this, &frmPost::cmdRefresh_Click);
  connect(dirIn, &FolderList::Click, this, &frmPost::dirIn_Click);
  connect(dirOut, &FolderList::Click, this, &frmPost::dirOut_Click);
  connect(dirIn, &FolderList::Change, this, &frmPost::dirIn_Change);
  connect(dirOut, &FolderList::Change, this, &frmPost::dirOut_Change);
  for (FolderList* folder : {dirIn, dirOut}) {
    connect(folder, &FolderList::OpenFailed, this, [this](const QString& path, const QString& reason) {
      ReportUnreadable(QStringLiteral("folder"), path, reason);
    });
  }
  connect(drvIn, &DriveList::Change, this, &frmPost::drvIn_Change);
  connect(drvOut, &DriveList::Change, this, &frmPost::drvOut_Change);
  connect(filListIn, &FileList::Click, this, &frmPost::filListIn_Click);
  connect(filListOut, &FileList::Click, this, &frmPost::filListOut_Click);
  connect(cmdTransfer, &QPushButton::clicked, this, &frmPost::cmdTransfer_Click);
  connect(mnuItemExit, &QAction::triggered, this, &frmPost::mnuItemExit_Click);

  // cmdView, cmdDelete, cmdModify, cmdFormat, Contents and About are
  // connected by ConnectCommands(); cmdUserDef has no action at all.
}

// --- Settings: model name and format ---------------------------------------

void frmPost::txtModelName_Change() {
  // Nothing disables Reset again once the name has changed.
  cmdReset->setEnabled(true);
}

void frmPost::cmdReset_Click() {
  EmptyModelName();
}

void frmPost::ChooseOtherFormat() {
  cmdUserDef->setEnabled(false);
  HideSettings();
  RefreshCommandState();
}

void frmPost::optFanuc_Click() {
  ChooseOtherFormat();
}

void frmPost::optMitsubishi_Click() {
  ChooseOtherFormat();
}

void frmPost::optSiemens_Click() {
  ChooseOtherFormat();
}

void frmPost::optUserDef_Click() {
  cmdUserDef->setEnabled(true);
  HideSettings();
  RefreshCommandState();
}

void frmPost::optKavrel_Click() {
  // Only Kavrel headers carry a model name; the field appears once there are
  // programs selected to put it in.
  if (filListIn->AnySelected()) ShowSettings();
  cmdUserDef->setEnabled(false);
  RefreshCommandState();
}

// --- Refresh, drives and folders ---------------------------------------------

void frmPost::cmdRefresh_Click() {
  RefreshAll();
}

void frmPost::dirIn_Click() {
  RefreshAll();
}

void frmPost::dirOut_Click() {
  RefreshAll();
}

void frmPost::dirIn_Change() {
  FolderChange(drvIn, dirIn, filListIn);
}

void frmPost::dirOut_Change() {
  FolderChange(drvOut, dirOut, filListOut);
}

void frmPost::FolderChange(DriveList* drive, FolderList* folder, FileList* files) {
  RereadList(files, folder->Path());
  // Elsewhere than on Windows a folder list can walk onto another file
  // system; the drive list shows the one it is on.
  drive->ShowDriveOf(folder->Path());
}

void frmPost::drvIn_Change() {
  DriveChange(drvIn, dirIn);
}

void frmPost::drvOut_Change() {
  DriveChange(drvOut, dirOut);
}

void frmPost::DriveChange(DriveList* drive, FolderList* folder) {
  HideSettings();
  EmptyModelName();
  QString reason;
  const QString start = DriveStartFolder(drive->Drive(), workingFolder_, driveRoots_);
  if (!folder->SetPath(start, &reason)) {
    // The side stays on the last folder it could read.
    ReportUnreadable(QStringLiteral("drive"), drive->Drive(), reason);
    drive->ShowDriveOf(folder->Path());
  }
  SetFileCommands(FileCommandState::Cleared);
  RefreshInputList();
  RefreshOutputList();
  ClearSelectionSummary();
}

// --- File lists -------------------------------------------------------------

void frmPost::filListIn_Click() {
  if (filListIn->EntryCount() > 0) {
    switch (ChosenFormat()) {
      case ControllerFormat::Kavrel:
        ShowSettings();
        break;
      case ControllerFormat::Fanuc:
      case ControllerFormat::Mitsubishi:
      case ControllerFormat::Siemens:
        HideSettings();
        break;
      case ControllerFormat::UserDefine:
        break;  // hidden already: choosing UserDefine hid it
    }
  }
  SetFileCommands(FileCommandState::InputSelection);
  RefreshOutputList();
  ShowSelectionSummary(*filListIn);
}

void frmPost::filListOut_Click() {
  HideSettings();
  EmptyModelName();
  SetFileCommands(FileCommandState::OutputSelection);
  RefreshInputList();
  ShowSelectionSummary(*filListOut);
}

// --- Convert ------------------------------------------------------------------

namespace {

// What a run stopped with Escape leaves: the programs finished before it stay.
QString StoppedMessage(const RunResult& result) {
  QString message = QStringLiteral("Convert was stopped. The program in progress was not written");
  if (result.converted.empty()) return message + QStringLiteral(".");
  return message + QStringLiteral("; %1 converted before it stay.").arg(result.converted.size());
}

}  // namespace

void frmPost::cmdTransfer_Click() {
  CommandScope command = BeginCommand(CommandScope::Stop::OnClose);
  if (!command.Started()) return;

  // The run works on what the window holds now; later changes in the window
  // do not reach it.
  ConversionRequest request;
  request.inputFolder = TextPath(filListIn->Folder());
  request.entries = filListIn->Entries();
  request.settings = ChosenSettings();
  // A line break or tab pasted into the model name would write blocks of its
  // own into every Kavrel header, and a parenthesis would end or nest the
  // header's comment: refused before any file is touched.
  if (request.settings.format == ControllerFormat::Kavrel) {
    if (const std::optional<std::string> refusal = CommentTextRefusal(request.settings.modelName, "The model name")) {
      QMessageBox::warning(this, kConvertResultTitle, TextForDisplay(*refusal + ". Nothing was converted."));
      txtModelName->setFocus();
      return;
    }
  }

  RunProgressDisplay display(*ProgressBar1, *lblProgressTxt, progressLabelPlace_, pumpIntervalMs_, kStopHint);
  const RunResult result = ConversionRun(request, display, command.Cancel());
  command.EndRun();
  if (result.cancelled) {
    // Stopped with Escape: the window stays, so it says what was done. A run
    // stopped by Exit or the close box ends without a word.
    if (command_.stoppedByEscape) {
      RefreshOutputList();
      QMessageBox::information(this, kConvertResultTitle, StoppedMessage(result));
    }
    return;
  }
  // A folder that could not be locked is warned of, like a finding.
  ShowResult(kConvertResultTitle, CompletionMessage(result), result.ok() && result.unlocked.empty(),
             result.findings);
  RefreshOutputList();
}

// --- Exit ----------------------------------------------------------------------

void frmPost::mnuItemExit_Click() {
  // Ends the program at once with every window of it. A conversion run in
  // progress stops at its next line: the program it was writing is dropped,
  // the ones it finished stay. The run's handler unwinds before the event
  // loop ends.
  CancelRun();
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

}  // namespace trelvane

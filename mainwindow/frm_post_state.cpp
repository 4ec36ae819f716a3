// What the main window's handlers and commands share: the file commands'
// patterns, refreshing the lists, the selection summary and stopping a run.

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "mainwindow/file_list.h"
#include "mainwindow/frm_post.h"
#include "ui/wrapping_check_box.h"
#include "mainwindow/selection_summary.h"
#include "files/file_error.h"
#include "ui/qt_text.h"

namespace trelvane {

ControllerFormat frmPost::ChosenFormat() const {
  if (optKavrel->isChecked()) return ControllerFormat::Kavrel;
  if (optFanuc->isChecked()) return ControllerFormat::Fanuc;
  if (optMitsubishi->isChecked()) return ControllerFormat::Mitsubishi;
  if (optSiemens->isChecked()) return ControllerFormat::Siemens;
  return ControllerFormat::UserDefine;
}

RuleSet frmPost::ChosenRules() const { return chkGcodeRules->isChecked() ? RuleSet::kGcode : RuleSet::kExact; }

LengthOffset frmPost::ChosenLengthOffset() const {
  return chkGcodeRules->isChecked() && chkLengthOffset->isChecked() ? LengthOffset::kToolNumber
                                                                   : LengthOffset::kAsWritten;
}

QString frmPost::ModelName() const {
  return txtModelName->text();
}

ConversionSettings frmPost::ChosenSettings() const {
  ConversionSettings settings;
  settings.format = ChosenFormat();
  settings.rules = ChosenRules();
  settings.lengthOffset = ChosenLengthOffset();
  settings.modelName = TextBytes(txtModelName->text());
  settings.appFolder = appFolder_;
  settings.outputFolder = TextPath(filListOut->Folder());
  return settings;
}

ConversionSettings frmPost::ViewedSettings() const {
  ConversionSettings settings = ChosenSettings();
  try {
    settings.templates = HoldTemplates(settings.format, settings.appFolder);
  } catch (const FileError&) {
    // Left unheld: the check then fails on its own, and the compare view says why.
  }
  return settings;
}

QString frmPost::InputFolder() const {
  return filListIn->Folder();
}

QString frmPost::OutputFolder() const {
  return filListOut->Folder();
}

void frmPost::ShowSettings() {
  fraSetting->setVisible(true);
}

void frmPost::HideSettings() {
  fraSetting->setVisible(false);
}

void frmPost::EmptyModelName() {
  // Raises the field's Change at once when it held a name.
  txtModelName->setText(QString());
}

void frmPost::SetFileCommands(FileCommandState state) {
  fileCommands_ = state;
  ApplyFileCommands();
}

void frmPost::ApplyFileCommands() {
  // While a command runs none of them can start another; they show the
  // pattern again when it ends.
  const bool idle = !IsCommandInProgress();
  const bool input = fileCommands_ == FileCommandState::InputSelection;
  const bool output = fileCommands_ == FileCommandState::OutputSelection;
  cmdTransfer->setEnabled(idle && input);
  cmdView->setEnabled(idle && output);
  cmdDelete->setEnabled(idle && output);
  cmdModify->setEnabled(idle && output);
}

void frmPost::RefreshInputList() {
  RereadList(filListIn);
}

void frmPost::RefreshOutputList() {
  RereadList(filListOut);
}

void frmPost::RereadList(FileList* files, const QString& folder) {
  QString reason;
  const bool read = folder.isEmpty() ? files->Refresh(&reason) : files->SetFolder(folder, &reason);
  // A folder that has gone is reported once, not at every refresh until the
  // user moves elsewhere.
  QString& last = lastFailure_[files == filListIn ? 0 : 1];
  if (read) {
    last.clear();
    return;
  }
  const QString failure = files->Folder() + QLatin1Char('\n') + reason;
  if (failure == last) return;
  last = failure;
  ReportUnreadable(QStringLiteral("folder"), files->Folder(), reason);
}

void frmPost::ReportUnreadable(const QString& what, const QString& path, const QString& reason) {
  QMessageBox::warning(this, QStringLiteral("Trelvane"),
                       QStringLiteral("Cannot read the %1 \"%2\": %3").arg(what, QDir::toNativeSeparators(path), reason));
}

void frmPost::RefreshAll() {
  HideSettings();
  EmptyModelName();
  SetFileCommands(FileCommandState::Cleared);
  RefreshInputList();
  RefreshOutputList();
  ClearSelectionSummary();
}

void frmPost::RefreshCommandState() {
  if (filListOut->EntryCount() > 0) {
    // Any selected input program counts, not only the first entry: a format
    // choice must never drop the input selection's Convert.
    if (filListIn->AnySelected()) {
      SetFileCommands(FileCommandState::InputSelection);
    } else if (filListOut->AnySelected()) {
      SetFileCommands(FileCommandState::Cleared);
      ClearSelectionSummary();
    }
  }
  RefreshOutputList();
}

void frmPost::ShowSelectionSummary(const FileList& list) {
  const SelectionSummary summary = SummarizeSelection(list);
  SetStatusPanelText(1, SelectionCountText(summary.count));
  SetStatusPanelText(2, SelectionBytesText(summary.totalBytes));
}

void frmPost::ClearSelectionSummary() {
  SetStatusPanelText(1, QString());
  SetStatusPanelText(2, QString());
}

QString frmPost::StatusPanelText(int number) const {
  return statusPanels[number - 1]->text();
}

void frmPost::SetStatusPanelText(int number, const QString& text) {
  statusPanels[number - 1]->setText(text);
}

CommandScope frmPost::BeginCommand(CommandScope::Stop stop) {
  return CommandScope(command_, [this] { ApplyFileCommands(); }, stop);
}

void frmPost::CancelRun() {
  if (command_.runInProgress) command_.cancelRun.Request();
}

}  // namespace trelvane

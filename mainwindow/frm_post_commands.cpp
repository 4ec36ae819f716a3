// The main window's commands that open the secondary windows or work on the
// converted programs: the template viewer, the input and output viewer,
// Delete, Modify, Help > Contents and Help > About, and the window's Load step
// that records the help file.

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "files/open_file.h"
#include "conversion/viewed_files.h"
#include "maintenance/delete_outputs.h"
#include "maintenance/modify_outputs.h"
#include "mainwindow/command_scope.h"
#include "mainwindow/confirm_delete.h"
#include "mainwindow/file_list.h"
#include "mainwindow/frm_modify.h"
#include "mainwindow/frm_post.h"
#include "mainwindow/given_files.h"
#include "mainwindow/run_progress_display.h"
#include "ui/qt_text.h"
#include "viewers/frm_about.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"

namespace trelvane {
namespace {

// The names of the selected entries in list order, exactly as the file
// system holds them.
std::vector<std::string> SelectedNames(const FileList& list) {
  std::vector<std::string> names;
  for (Entry& entry : list.Entries()) {
    if (entry.selected) names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace

void frmPost::ConnectCommands() {
  Form_Load();

  connect(cmdFormat, &QPushButton::clicked, this, &frmPost::cmdFormat_Click);
  // Never shown, yet its Click is the input and output viewer's command.
  connect(cmdView, &QPushButton::clicked, this, &frmPost::cmdView_Click);
  connect(cmdDelete, &QPushButton::clicked, this, &frmPost::cmdDelete_Click);
  connect(cmdModify, &QPushButton::clicked, this, &frmPost::cmdModify_Click);
  connect(mnuItemContent, &QAction::triggered, this, &frmPost::mnuItemContent_Click);
  connect(mnuItemAbout, &QAction::triggered, this, &frmPost::mnuItemAbout_Click);
  ConnectCompare();
}

void frmPost::Form_Load() {
  // Recorded once; Help > Contents starts the help viewer on it.
  helpFile_ = HelpFilePath(appFolder_);
}

// --- Viewers ----------------------------------------------------------------

void frmPost::cmdFormat_Click() {
  // The viewer reads the templates once, when it opens; an open viewer only
  // comes to the front, still showing the format it was opened for. It may
  // open during a conversion run: both only read the templates.
  frmFormatView::Open(ChosenFormat(), appFolder_, ChosenRules());
}

void frmPost::cmdView_Click() {
  // The first selected converted program, under the input program of the same
  // name when the input list holds one.
  const std::filesystem::path inputFolder = TextPath(filListIn->Folder());
  const std::filesystem::path outputFolder = TextPath(filListOut->Folder());
  const std::vector<Entry> inputEntries = filListIn->Entries();
  const std::vector<Entry> outputEntries = filListOut->Entries();
  if (frmView* viewer = frmView::ShowFiles(inputFolder, inputEntries, outputFolder, outputEntries)) {
    // The check and the compare view trace the conversion the window would
    // make now, with the templates read once for both.
    const ConversionSettings settings = ViewedSettings();
    MarkFindings(*viewer, ChooseInputOutputPrograms(inputFolder, inputEntries, outputFolder, outputEntries), settings);
    viewer->SetConversion(settings);
  }
  SetFileCommands(FileCommandState::Cleared);
  RefreshInputList();
  RefreshOutputList();
  ClearSelectionSummary();
}

void frmPost::MarkFindings(frmView& viewer, const ChosenPrograms& programs, const ConversionSettings& chosen) {
  // The checks of a conversion that writes nothing, with the format, rules and
  // model name chosen now: the blocks of the input where the rules misfire, and the
  // lines they wrote in the output when it was made from that input. A
  // program too big to check while the window waits is left unmarked.
  constexpr std::uint64_t kLargestChecked = 64 * 1024 * 1024;
  const std::filesystem::path& input = programs.input.path;
  FileState state;
  if (input.empty() || !StateOfPath(input, state) || state.size > kLargestChecked) return;
  ConversionSettings settings = chosen;
  if (!programs.output.path.empty()) settings.outputFolder = programs.output.path.parent_path();
  settings.checkOnly = true;
  const RunResult result = ConvertPrograms({{input, input.filename().string()}}, settings, NoWindow());
  const bool outputFromInput =
      !programs.output.path.empty() && Stem(programs.output.path.filename().string()) == Stem(input.filename().string());
  std::map<std::uint64_t, QString> inputMarks;
  std::map<std::uint64_t, QString> outputMarks;
  const auto mark = [](std::map<std::uint64_t, QString>& marks, std::uint64_t line, const QString& text) {
    QString& held = marks[line];
    held = held.isEmpty() ? text : held + QLatin1Char('\n') + text;
  };
  for (const ProgramFindings& program : result.findings.listed()) {
    for (const Finding& finding : program.kept) {
      const QString text = TextForDisplay(FindingText(finding));
      if (finding.inputLine != 0) mark(inputMarks, finding.inputLine, text);
      if (finding.outputLine != 0 && outputFromInput) mark(outputMarks, finding.outputLine, text);
    }
  }
  viewer.MarkLines(inputMarks, outputMarks);
}

// --- Delete and Modify ------------------------------------------------------

void frmPost::cmdDelete_Click() {
  // A command that lets window events run must not find its programs gone.
  CommandScope command = BeginCommand();
  if (!command.Started()) return;

  DeleteResult result;
  if (ConfirmDelete(this)) {
    // The entries and their selection are taken once, before the first file goes.
    result = DeleteOutputs(TextPath(filListOut->Folder()), SelectedNames(*filListOut));
  }

  // Whatever the answer: no file command, the remaining programs, no summary.
  SetFileCommands(FileCommandState::Cleared);
  RefreshOutputList();
  ClearSelectionSummary();

  // Programs that are still there are named once the list shows what is left.
  if (!result.ok()) {
    QMessageBox::warning(this, QStringLiteral("Delete"), TextForDisplay(DeleteFailureMessage(result)));
  }
}

void frmPost::cmdModify_Click() {
  if (IsCommandInProgress()) return;
  const bool opening = frmModify::Current() == nullptr;
  frmModify* dialog = frmModify::Open(this);
  if (opening) {
    connect(dialog, &frmModify::ModifyRequested, this,
            [this, dialog](const ModifySettings& settings) { RunModify(*dialog, settings); });
  }
}

void frmPost::RunModify(frmModify& dialog, const ModifySettings& settings) {
  ModifyResult result;
  QString failure;
  {
    // A conversion run lets events run, and so does Modify while it replaces
    // programs: neither may start inside the other, nor Delete inside either.
    CommandScope command = BeginCommand(CommandScope::Stop::OnClose);
    if (!command.Started()) {
      QMessageBox::information(&dialog, QStringLiteral("Modify"),
                               QStringLiteral("Another command is still running. No program was changed; "
                                              "press OK again once it has finished."));
      return;
    }
    dialog.SetRunning(true);
    try {
      // The output folder and selection as they are now that OK was pressed:
      // the user may have changed them while the dialog was open. Like
      // Convert, Modify shows its progress and lets the window run at the
      // pump interval, and Escape, the close box or Exit stop it before
      // anything is replaced.
      RunProgressDisplay display(*ProgressBar1, *lblProgressTxt, progressLabelPlace_, pumpIntervalMs_, kStopHint);
      result = ModifyOutputs(TextPath(filListOut->Folder()), SelectedNames(*filListOut), settings, display,
                             command.Cancel());
    } catch (const std::exception& error) {
      failure = QStringLiteral("Modify stopped: ") + TextForDisplay(error.what());
    }
    command.EndRun();
    dialog.SetRunning(false);
  }

  RefreshOutputList();
  dialog.close();
  if (!failure.isEmpty()) {
    QMessageBox::warning(this, kModifyResultTitle, failure);
    return;
  }
  // A folder that could not be locked is warned of, like a finding.
  ShowResult(kModifyResultTitle, ModifyMessage(result), result.ok() && result.unlocked.empty(), result.findings);
}

void frmPost::ShowResult(const char* title, const std::string& message, bool ok,
                         const BatchFindings& findings) {
  // A clean success has no icon; failures and findings ask for a look. The
  // findings, one per line with the program and its line number, are one
  // click away under Show Details.
  //
  // A run that failed thousands of programs would make a box taller than the
  // screen, its OK button out of reach: the box names what fits, as the box
  // of files not opened does, counts the lines left out and ends with the
  // message's last lines (its summary); Show Details holds every line.
  const QString text = TextForDisplay(message);
  const QStringList lines = text.split(QLatin1Char('\n'));
  const int listed = NotOpenedListed(screen() != nullptr ? screen()->availableGeometry().height() : 600,
                                     fontMetrics().lineSpacing());
  constexpr int kLastLines = 3;
  QString shown = text;
  QString details;
  if (lines.size() > listed + kLastLines + 1) {
    const qsizetype left = lines.size() - listed - kLastLines;
    shown = lines.mid(0, listed).join(QLatin1Char('\n')) +
            QStringLiteral("\n... and %1 more lines (Show Details lists them all)\n").arg(left) +
            lines.mid(lines.size() - kLastLines).join(QLatin1Char('\n'));
    details = text;
  }
  if (!findings.empty()) {
    if (!details.isEmpty()) details += QStringLiteral("\n\n");
    details += TextForDisplay(FindingsReport(findings));
  }
  QMessageBox box(ok && findings.empty() ? QMessageBox::NoIcon : QMessageBox::Warning, title, shown,
                  QMessageBox::Ok, this);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

// --- Help -------------------------------------------------------------------

void frmPost::mnuItemContent_Click() {
  // The help viewer, or the user's guide beside the help file where there is
  // none; a new start each time, never waited for.
  ShowHelpContents(this, helpFile_.parent_path(), helpLauncher_);
}

void frmPost::mnuItemAbout_Click() {
  frmAbout::Open(this);
}

}  // namespace trelvane

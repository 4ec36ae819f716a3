#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "shop/controller_format.h"
#include "shop/findings.h"
#include "shop/rule_set.h"
#include "mainwindow/command_scope.h"
#include "mainwindow/command_state.h"
#include "mainwindow/file_command_state.h"
#include "mainwindow/given_files.h"
#include "viewers/help_contents.h"

class QAction;
class QShortcut;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

namespace trelvane {

class DriveList;
class DropTarget;
class frmView;
struct ChosenPrograms;
class FileList;
class FolderList;
class frmModify;
class StatusClock;
class WrappingCheckBox;
struct ModifySettings;

// The titles of the message boxes that close Convert and Modify.
inline constexpr const char* kConvertResultTitle = "Post Result";
inline constexpr const char* kModifyResultTitle = "Modify Result";

// The main window: the choice of controller format and model name, the input
// side (".tap" programs) and the output side (".ncd" programs), each a drive
// list, a folder list and a file list, the file commands and the status bar.
//
// Its controls keep the names the workshop's documentation uses, as member
// and object names. The class is written in seven files: frm_post.cpp makes
// the window, shows it and closes it; frm_post_layout.cpp builds and places
// the controls; frm_post_handlers.cpp holds the event handlers of the
// settings, the lists and Convert; frm_post_commands.cpp the commands that
// open the viewers, Delete, Modify and Help; frm_post_compare.cpp the file
// lists' way into the compare view; frm_post_state.cpp the steps the
// handlers and commands share; frm_post_given.cpp opens the files the window
// is started with or has dropped on it.
class frmPost : public QMainWindow {
  Q_OBJECT

 public:
  // `appFolder` holds the template files. Both sides start on the working
  // folder. `driveRoots` are the drives to offer; empty means this machine's.
  explicit frmPost(std::filesystem::path appFolder, QStringList driveRoots = {},
                   QWidget* parent = nullptr);
  ~frmPost() override;

  // --- What the commands read (frm_post_state.cpp) ----------------------
  const std::filesystem::path& AppFolder() const { return appFolder_; }
  // The first of Kavrel, Fanuc, Mitsubishi, Siemens, UserDefine that is chosen.
  ControllerFormat ChosenFormat() const;
  // The G-code rules while "Read programs as G-code" is ticked, else the exact rules.
  RuleSet ChosenRules() const;
  // Tool number while "H register = tool number where the program has none"
  // is ticked under the G-code rules, else as written.
  LengthOffset ChosenLengthOffset() const;
  // The model name exactly as typed.
  QString ModelName() const;
  // Everything a conversion is made with, read from the window's controls
  // here and nowhere else: the format, the rules, the length-offset option,
  // the model name as typed, the app folder and the output list's folder.
  // Convert, the viewer's check of a program and its compare view all take it.
  ConversionSettings ChosenSettings() const;
  const FileList& InputList() const { return *filListIn; }
  const FileList& OutputList() const { return *filListOut; }
  // The folders of the file lists (always those of the folder lists too).
  QString InputFolder() const;
  QString OutputFolder() const;
  // The help file the window's Load step recorded: "help.hlp" in the AppFolder.
  const std::filesystem::path& HelpFile() const { return helpFile_; }

  // --- The state the commands change (frm_post_state.cpp) ---------------
  // Writes Convert, View, Delete and Modify, in that order, to a pattern.
  void SetFileCommands(FileCommandState state);
  // Re-reads the input list; nothing is selected afterwards.
  void RefreshInputList();
  // Re-reads the output list; nothing is selected afterwards.
  void RefreshOutputList();
  // Refresh, and a click in a folder list: Settings hidden, model name
  // emptied, file commands cleared, both lists re-read, summary cleared.
  void RefreshAll();
  // The last step of every format choice.
  void RefreshCommandState();
  // Writes the count and total size of the list's selection into panels 1 and 2.
  void ShowSelectionSummary(const FileList& list);
  // Empties panel 1, then panel 2.
  void ClearSelectionSummary();
  // The text of a status-bar panel, numbered from 1.
  QString StatusPanelText(int number) const;
  void SetStatusPanelText(int number, const QString& text);

  // --- Commands in progress (frm_post_state.cpp) ------------------------
  // The scope Convert, Modify and Delete each run inside (see CommandScope);
  // a command whose scope has not Started() must not run.
  CommandScope BeginCommand(CommandScope::Stop stop = CommandScope::Stop::Never);
  // True while Convert, Modify or Delete runs inside its CommandScope.
  bool IsCommandInProgress() const { return command_.commandInProgress; }
  // True while a conversion run is in progress.
  bool IsRunInProgress() const { return command_.runInProgress; }
  // Asks the conversion run in progress to stop at its next line; the
  // program being written is discarded, finished ones stay.
  void CancelRun();

  // --- Files given to the window (frm_post_given.cpp) ----------------------
  // Opens what the window was started with or had dropped on it: ".tap"
  // programs selected on the input side and ".ncd" programs on the output
  // side, each in its folder, as a click in the list leaves them; a folder
  // on the input side (on the output side when dropped there). What is left
  // out or refused is named in a message once the window has shown it.
  void OpenGivenFiles(const std::vector<std::filesystem::path>& paths, GivenTo to = GivenTo::kWindow);

  // --- What tests put in ------------------------------------------------
  // How often a conversion run hands its progress to the screen and lets
  // window events run, in milliseconds (tests use 0: every line).
  void SetEventPumpInterval(int milliseconds) { pumpIntervalMs_ = milliseconds; }
  // How Help > Contents starts a help viewer; tests put in one that starts nothing.
  void SetHelpLauncher(HelpLauncher launcher) { helpLauncher_ = std::move(launcher); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  // Event handlers, one per control and event (frm_post_handlers.cpp).
  void txtModelName_Change();
  void cmdReset_Click();
  void optKavrel_Click();
  void optFanuc_Click();
  void optMitsubishi_Click();
  void optSiemens_Click();
  void optUserDef_Click();
  void cmdRefresh_Click();
  void dirIn_Click();
  void dirOut_Click();
  void dirIn_Change();
  void dirOut_Change();
  void drvIn_Change();
  void drvOut_Change();
  void filListIn_Click();
  void filListOut_Click();
  void cmdTransfer_Click();
  void mnuItemExit_Click();

  // The viewers, Delete, Modify and Help (frm_post_commands.cpp).
  void cmdFormat_Click();
  void cmdView_Click();
  void cmdDelete_Click();
  void cmdModify_Click();
  void mnuItemContent_Click();
  void mnuItemAbout_Click();

 private:
  // Layout (frm_post_layout.cpp).
  void BuildControls();
  void BuildFormatFrame();
  void BuildSettingsFrame();
  void BuildSide(QGroupBox* frame, DriveList*& drive, FolderList*& folder, FileList*& files,
                 const QString& side, const QString& pattern);
  void BuildCommandRow();
  void BuildStatusBar();
  void BuildMenus();
  void SetKeyboardOrder();

  // Connections (frm_post_handlers.cpp), then the window's Load step and the
  // commands' connections (frm_post_commands.cpp).
  void ConnectEvents();
  void ConnectCommands();
  void Form_Load();

  // The file lists' context menu and Ctrl+L, which compare a program with
  // its partner on the other side (frm_post_compare.cpp).
  void ConnectCompare();
  // Opens the input and output viewer on the program `name` of `list` and its
  // partner of the same stem in the other list, with the compare view on,
  // traced and checked with what the window would convert with now. The
  // window's selection, file commands and summary are left alone.
  void CompareProgram(const FileList& list, const std::string& name);

  // What OK in the Modify dialog starts (frm_post_commands.cpp): the
  // selected output programs rewritten with `settings`, then the output list
  // re-read, the dialog closed and the result reported.
  void RunModify(frmModify& dialog, const ModifySettings& settings);
  // Marks in the input and output viewer the lines where a conversion's
  // checks find the rules misfiring on the input shown, converted with
  // `settings` (and the templates they hold).
  void MarkFindings(frmView& viewer, const ChosenPrograms& programs, const ConversionSettings& settings);
  // The settings chosen now with their templates read once, for the viewer's
  // check and its compare view alike.
  ConversionSettings ViewedSettings() const;
  // The closing message of Convert or Modify: its text, an icon unless every
  // program was done (`ok`) without a finding, and the findings under Show Details.
  void ShowResult(const char* title, const std::string& message, bool ok,
                  const BatchFindings& findings);

  // Shared steps of the handlers (frm_post_handlers.cpp, frm_post_state.cpp).
  void ChooseOtherFormat();
  void DriveChange(DriveList* drive, FolderList* folder);
  void FolderChange(DriveList* drive, FolderList* folder, FileList* files);
  void ShowSettings();
  void HideSettings();
  void EmptyModelName();
  void ApplyFileCommands();
  // Re-reads a file list, pointed at `folder` first when one is given, and
  // tells the user when it cannot be read.
  void RereadList(FileList* files, const QString& folder = QString());
  void ReportUnreadable(const QString& what, const QString& path, const QString& reason);

  // Drops from a file manager on the input and output sides (frm_post_given.cpp).
  void AcceptDrops();
  // Opens `path` on a side as opening it in the folder list does, and
  // re-reads the list when the side is there already; false, with the
  // reason, when it cannot be read.
  bool OpenSideFolder(FolderList* folder, FileList* files, const std::filesystem::path& path, QString& reason);

  std::filesystem::path appFolder_;
  std::filesystem::path helpFile_;
  HelpLauncher helpLauncher_ = HelpLauncher::System();
  QString workingFolder_;
  QStringList driveRoots_;
  FileCommandState fileCommands_ = FileCommandState::Cleared;
  // The command in progress and the conversion run's stop; only a
  // CommandScope changes it.
  CommandState command_;
  int pumpIntervalMs_ = 20;
  bool centred_ = false;
  QRect progressLabelPlace_;
  QString lastFailure_[2];  // input side, output side: reported once until it reads again
  DropTarget* inputDrop_ = nullptr;
  DropTarget* outputDrop_ = nullptr;

  // Controls, named as the workshop's documentation names them.
  QWidget* central = nullptr;
  QTabWidget* tabStripDuct = nullptr;
  QGroupBox* fraHeadType = nullptr;
  QRadioButton* optKavrel = nullptr;
  QRadioButton* optFanuc = nullptr;
  QRadioButton* optMitsubishi = nullptr;
  QRadioButton* optSiemens = nullptr;
  QPushButton* cmdFormat = nullptr;
  QRadioButton* optUserDef = nullptr;
  QPushButton* cmdUserDef = nullptr;
  WrappingCheckBox* chkGcodeRules = nullptr;  // off at every start: the window keeps no settings
  WrappingCheckBox* chkLengthOffset = nullptr;  // off at every start; enabled while chkGcodeRules is ticked
  QGroupBox* fraSetting = nullptr;
  QLabel* lblModelName = nullptr;
  QLineEdit* txtModelName = nullptr;
  QPushButton* cmdReset = nullptr;
  QGroupBox* fraInput = nullptr;
  DriveList* drvIn = nullptr;
  FolderList* dirIn = nullptr;
  FileList* filListIn = nullptr;
  QGroupBox* fraOutput = nullptr;
  DriveList* drvOut = nullptr;
  FolderList* dirOut = nullptr;
  FileList* filListOut = nullptr;
  QPushButton* cmdView = nullptr;
  QPushButton* cmdTransfer = nullptr;
  QPushButton* cmdDelete = nullptr;
  QPushButton* cmdModify = nullptr;
  QPushButton* cmdRefresh = nullptr;
  QLabel* lblProgressTxt = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* statusPanels[4] = {};
  StatusClock* statusClock = nullptr;
  QMenu* mnuFile = nullptr;
  QAction* mnuItemExit = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuItemContent = nullptr;
  QAction* mnuItemAbout = nullptr;
  // The file lists' "Compare" in their context menus, and on Ctrl+L in them.
  QAction* mnuCompareIn = nullptr;
  QAction* mnuCompareOut = nullptr;
};

}  // namespace trelvane

#pragma once

// The Modify dialog: a new feed (F word) and spindle speed (S word) for the
// converted programs selected in the output list.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace trelvane {

// What the dialog needs of the window that opened it, asked at the moment OK
// is pressed, so the output folder and selection may change while it is open.
struct ModifyHost {
  // The folder the output list shows.
  std::function<std::filesystem::path()> outputFolder;
  // The selected entries of the output list, in list order.
  std::function<std::vector<std::string>()> selectedOutputs;
  // Re-reads the output list from its folder.
  std::function<void()> refreshOutputList;
  // Optional. Asked when OK is pressed with usable field text, before any
  // file is read: false while the window is busy with another command, and
  // the dialog then stays open with its fields and touches no file. When it
  // answers true, `endCommand` follows once the programs are rewritten and
  // replaced, before the output list is refreshed.
  std::function<bool()> beginCommand;
  std::function<void()> endCommand;
};

class frmModify : public QDialog {
  Q_OBJECT

 public:
  // The Modify button: with no dialog open, creates one over `owner` with
  // both fields empty and shows it centred on the screen without blocking;
  // an open dialog comes to the front with its fields as they are.
  static frmModify* Open(QWidget* owner, ModifyHost host);

  // The open dialog, or null when none is open.
  static frmModify* Current();

 public slots:
  // Cancel, Escape and the close box: closes the dialog, touching no file.
  // Refused while the command runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  // OK and Enter: reads the fields, rewrites the selected programs, refreshes
  // the output list, closes the dialog and reports how it went.
  void cmdModifyOk_Click();

 private:
  frmModify(QWidget* owner, ModifyHost host);
  void SetRunning(bool running);

  ModifyHost host_;
  bool running_ = false;

  QGroupBox* fraModify;
  QLabel* lblModifyF;
  QLineEdit* txtModifyF;
  QLabel* lblModifyS;
  QLineEdit* txtModifyS;
  QPushButton* cmdModifyOk;
  QPushButton* cmdModifyCancel;
};

}  // namespace trelvane

#pragma once

// The Modify dialog: a new feed (F word) and spindle speed (S word) for the
// converted programs selected in the output list.

#include <QDialog>

#include "maintenance/modify_settings.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace trelvane {

class frmModify : public QDialog {
  Q_OBJECT

 public:
  // The Modify button: with no dialog open, creates one over `owner` with
  // both fields empty and shows it centred on the screen without blocking;
  // an open dialog comes to the front with its fields as they are.
  static frmModify* Open(QWidget* owner);

  // The open dialog, or null when none is open.
  static frmModify* Current();

  // Holds the dialog while its programs are being rewritten and replaced:
  // fields and buttons disabled, Cancel, Escape and the close box refused.
  void SetRunning(bool running);

 signals:
  // OK or Enter, with field text that reads as a feed and a spindle speed.
  // Whoever opened the dialog runs Modify with them on the programs selected
  // at that moment and closes the dialog once done; a Modify that cannot run
  // yet leaves the dialog open with its fields.
  void ModifyRequested(const ModifySettings& settings);

 public slots:
  // Cancel, Escape and the close box: closes the dialog, touching no file.
  // Refused while the command runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  // OK and Enter: reads the fields; text that cannot be used is named in a
  // warning and the cursor goes back into its field.
  void cmdModifyOk_Click();

 private:
  explicit frmModify(QWidget* owner);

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

#include "mainwindow/frm_modify.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

#include "ui/program_icon.h"
#include "ui/qt_text.h"
#include "ui/twips.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"

namespace trelvane {
namespace {

QPointer<frmModify>& Instance() {
  static QPointer<frmModify> instance;
  return instance;
}

// A field and the caption before it, as the screen plan places them.
struct FieldPlan {
  const char* labelName;
  const char* caption;
  QRect labelPlace;
  const char* fieldName;
  const char* accessibleName;
  QRect fieldPlace;
};

void MakeField(QWidget* frame, const FieldPlan& plan, QLabel*& label, QLineEdit*& field) {
  label = new QLabel(plan.caption, frame);
  label->setObjectName(plan.labelName);
  label->setGeometry(plan.labelPlace);
  field = new QLineEdit(frame);
  field->setObjectName(plan.fieldName);
  field->setAccessibleName(plan.accessibleName);
  field->setGeometry(plan.fieldPlace);
  label->setBuddy(field);  // the caption names the field for screen readers
}

// Each label keeps its planned right edge, just short of its field, and
// reaches as far left as its caption needs in the user's font; the labels
// start together, so their captions stand in one column.
void AlignLabelsBeforeFields(std::initializer_list<QLabel*> labels) {
  int left = (*labels.begin())->x();
  for (const QLabel* label : labels) {
    left = std::min(left, label->geometry().right() + 1 - label->sizeHint().width());
  }
  left = std::max(left, 2);  // never past the frame's edge
  for (QLabel* label : labels) {
    QRect place = label->geometry();
    place.setLeft(left);
    place.setHeight(std::max(place.height(), label->sizeHint().height()));
    label->setGeometry(place);
  }
}

}  // namespace

frmModify::frmModify(QWidget* owner)
    // Owned by the main window, so no taskbar button.
    : QDialog(owner, kFixedDialog) {
  setObjectName("frmModify");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Modify");
  setWindowIcon(ProgramIcon());
  UsePlanFont(this);
  setFixedSize(TwipsSize(3372, 1956));

  fraModify = new QGroupBox("Settings", this);
  fraModify->setObjectName("fraModify");
  fraModify->setGeometry(TwipsRect(240, 120, 2892, 1212));

  MakeField(fraModify,
            {"lblModifyF", "Feedrate ( F ) :", TwipsRect(240, 360, 1092, 252), "txtModifyF", "Feedrate",
             TwipsRect(1440, 360, 852, 264)},
            lblModifyF, txtModifyF);
  MakeField(fraModify,
            {"lblModifyS", "Spindle Speed ( S) :", TwipsRect(240, 720, 1452, 252), "txtModifyS", "Spindle Speed",
             TwipsRect(1800, 720, 852, 264)},
            lblModifyS, txtModifyS);

  AlignLabelsBeforeFields({lblModifyF, lblModifyS});

  cmdModifyOk = new QPushButton("OK", this);
  cmdModifyOk->setObjectName("cmdModifyOk");
  cmdModifyOk->setGeometry(TwipsRect(480, 1440, 972, 372));
  cmdModifyOk->setDefault(true);
  connect(cmdModifyOk, &QPushButton::clicked, this, &frmModify::cmdModifyOk_Click);

  cmdModifyCancel = new QPushButton("Cancel", this);
  cmdModifyCancel->setObjectName("cmdModifyCancel");
  cmdModifyCancel->setGeometry(TwipsRect(1920, 1440, 972, 372));
  connect(cmdModifyCancel, &QPushButton::clicked, this, &frmModify::reject);

  setTabOrder(txtModifyF, txtModifyS);
  setTabOrder(txtModifyS, cmdModifyOk);
  setTabOrder(cmdModifyOk, cmdModifyCancel);
  txtModifyF->setFocus();
}

frmModify* frmModify::Open(QWidget* owner) {
  // A dialog closed before comes back new, its fields empty.
  return OpenOnly(Instance(), [owner] { return new frmModify(owner); });
}

frmModify* frmModify::Current() { return OpenWindow(Instance()); }

void frmModify::reject() {
  if (running_) return;
  QDialog::reject();
}

void frmModify::closeEvent(QCloseEvent* event) {
  // While programs are being replaced the dialog stays until the command ends.
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void frmModify::SetRunning(bool running) {
  running_ = running;
  fraModify->setEnabled(!running);
  cmdModifyOk->setEnabled(!running);
  cmdModifyCancel->setEnabled(!running);
}

void frmModify::cmdModifyOk_Click() {
  if (running_) return;
  ModifySettings settings;
  try {
    settings = ReadModifySettings(TextBytes(txtModifyF->text()), TextBytes(txtModifyS->text()));
  } catch (const SettingError& error) {
    QLineEdit* field = error.field() == SettingError::Field::Feed ? txtModifyF : txtModifyS;
    QMessageBox::warning(this, "Modify", TextForDisplay(error.what()));
    field->setFocus();
    return;
  }

  emit ModifyRequested(settings);
}

}  // namespace trelvane

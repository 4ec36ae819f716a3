#include "viewers/frm_about.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "shop/version.h"
#include "ui/program_icon.h"
#include "ui/twips.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"

namespace trelvane {
namespace {

QPointer<frmAbout>& Instance() {
  static QPointer<frmAbout> instance;
  return instance;
}

// A black label at its planned place, widened or heightened only as far as
// the user's font needs so its text is never clipped.
QLabel* NewLabel(const char* name, const QString& text, QRect place, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  place.setSize(place.size().expandedTo(label->sizeHint()));
  label->setGeometry(place);
  return label;
}

}  // namespace

frmAbout::frmAbout(QWidget* owner)
    // Owned by the main window, so no taskbar button.
    : QDialog(owner, kFixedDialog) {
  setObjectName("frmAbout");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(ProgramIcon());
  UsePlanFont(this);
  setFixedSize(TwipsSize(4500, 2592));

  picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setPixmap(ProgramPixmap());
  picIcon->setAccessibleName("Trelvane icon");
  picIcon->setGeometry(QRect(QPoint(Twips(480), Twips(240)), ProgramPixmap().size()));

  setWindowTitle("About");
  lblTitle = NewLabel("lblTitle", "Trelvane", TwipsRect(1320, 360, 2232, 180), this);
  lblVersion = NewLabel("lblVersion", QStringLiteral("Version: ") + QLatin1String(kVersion), TwipsRect(1320, 720, 972, 204), this);
  lblDescription = NewLabel("lblDescription", "Build Date: Feb. 18 2002", TwipsRect(1320, 1080, 1812, 204), this);
  lblCopyright = NewLabel("lblCopyright", "Copyright (C) 2002 Trelvane", TwipsRect(1320, 1440, 2172, 204), this);
  lblNotice = NewLabel("lblNotice", "All rights reserved.", TwipsRect(1320, 1680, 1332, 204), this);

  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(TwipsRect(1800, 2040, 948, 345));
  // The default button takes Enter; the dialog's Escape ends in reject(),
  // which closes the box the same way.
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  cmdOK->setFocus();
}

frmAbout* frmAbout::Open(QWidget* owner) {
  return OpenOnly(Instance(), [owner] { return new frmAbout(owner); });
}

frmAbout* frmAbout::Current() { return OpenWindow(Instance()); }

}  // namespace trelvane

#pragma once

// The About box: the program's picture, name, version and build date.

#include <QDialog>

class QLabel;
class QPushButton;

namespace trelvane {

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // Help > About: creates the box over `owner` when none is open and shows it
  // centred on the screen without blocking; an open box comes to the front.
  static frmAbout* Open(QWidget* owner);

  // The open box, or null when none is open.
  static frmAbout* Current();

 private:
  explicit frmAbout(QWidget* owner);

  QLabel* picIcon;
  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblDescription;
  QLabel* lblCopyright;
  QLabel* lblNotice;
  QPushButton* cmdOK;
};

}  // namespace trelvane

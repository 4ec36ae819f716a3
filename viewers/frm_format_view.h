#pragma once

// The template viewer: the header and footer templates of the chosen
// controller format side by side, read-only, exactly as their files hold them.

#include <QWidget>

#include <filesystem>

#include "engine/controller_format.h"
#include "engine/view_text.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace trelvane {

class frmFormatView : public QWidget {
  Q_OBJECT

 public:
  // The viewer's View button: with no viewer open, creates one, reads the
  // templates of `format` from `appFolder` and shows it centred on the
  // screen; an open viewer only comes to the front, its texts unchanged. A
  // template that cannot be read leaves its box empty and is reported in a
  // message box that names the file and the reason.
  static frmFormatView* Open(ControllerFormat format, const std::filesystem::path& appFolder);

  // The open viewer, or null when none is open.
  static frmFormatView* Current();

 private:
  explicit frmFormatView(const TemplateView& view);

  QGroupBox* fraFormat;
  QLabel* Label1;
  QPlainTextEdit* txtHeader;
  QLabel* Label2;
  QPlainTextEdit* txtFooter;
  QPushButton* cmdExit;
};

}  // namespace trelvane

#pragma once

// The template viewer: the header and footer templates of the chosen
// controller format side by side, read-only, exactly as their files hold them.

#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "shop/controller_format.h"
#include "shop/rule_set.h"
#include "conversion/viewed_files.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace trelvane {

class ProgramView;

class frmFormatView : public QWidget {
  Q_OBJECT

 public:
  // The viewer's View button: with no viewer open, creates one, reads the
  // templates of `format` from `appFolder` and shows it centred on the
  // screen; an open viewer only comes to the front, its texts unchanged. A
  // template that cannot be read leaves its box empty and is reported in a
  // message box that names the file and the reason. Under the G-code rules
  // the header lines they fill are marked, each with what goes into it (the
  // header box's tooltip and accessible description list them).
  static frmFormatView* Open(ControllerFormat format, const std::filesystem::path& appFolder,
                             RuleSet rules = RuleSet::kExact);

  // The open viewer, or null when none is open.
  static frmFormatView* Current();

 private:
  frmFormatView(const TemplateFiles& files, ControllerFormat format, RuleSet rules);
  // Marks the header lines the G-code rules fill.
  void MarkGcodeLines(ControllerFormat format, const std::filesystem::path& header);

  QGroupBox* fraFormat;
  QLabel* Label1;
  ProgramView* txtHeader;
  QLabel* Label2;
  ProgramView* txtFooter;
  QPushButton* cmdExit;

  std::vector<std::string> failures_;  // the templates that could not be shown
};

}  // namespace trelvane

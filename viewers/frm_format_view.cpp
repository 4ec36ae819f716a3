#include "viewers/frm_format_view.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <map>
#include <optional>

#include "gcode/gcode_rules.h"
#include "shop/held_template.h"
#include "ui/program_icon.h"
#include "ui/qt_text.h"
#include "ui/twips.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"
#include "viewers/program_view.h"
#include "viewers/text_box.h"

namespace trelvane {
namespace {

const char* const kCaption = "View of Header & Footer";

QPointer<frmFormatView>& Instance() {
  static QPointer<frmFormatView> instance;
  return instance;
}

}  // namespace

frmFormatView::frmFormatView(const TemplateFiles& files, ControllerFormat format, RuleSet rules) : QWidget(nullptr) {
  // No owner: the viewer has a taskbar button of its own, like the main window.
  setObjectName("frmFormatView");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(kCaption);
  setWindowIcon(ProgramIcon());
  UsePlanFont(this);
  resize(TwipsSize(6132, 3804));

  fraFormat = new QGroupBox(this);
  fraFormat->setObjectName("fraFormat");
  fraFormat->setGeometry(TwipsRect(240, 120, 5652, 3012));
  if (files.caption) fraFormat->setTitle(TextForDisplay(*files.caption));

  Label1 = new QLabel("Header:", fraFormat);
  Label1->setObjectName("Label1");
  Label1->setGeometry(TwipsRect(120, 360, 2652, 252));
  txtHeader = NewViewBox("txtHeader", "Header template", fraFormat);
  txtHeader->setGeometry(TwipsRect(120, 600, 2652, 2172));
  // Without scroll bars the rows beyond the box are reached with the cursor
  // keys, Page Up/Down and the mouse wheel.
  txtHeader->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Label1->setBuddy(txtHeader);

  Label2 = new QLabel("Footer:", fraFormat);
  Label2->setObjectName("Label2");
  Label2->setGeometry(TwipsRect(2880, 360, 2652, 252));
  txtFooter = NewViewBox("txtFooter", "Footer template", fraFormat);
  txtFooter->setGeometry(TwipsRect(2880, 600, 2652, 2172));
  txtFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Label2->setBuddy(txtFooter);

  cmdExit = new QPushButton("Exit", this);
  cmdExit->setObjectName("cmdExit");
  cmdExit->setGeometry(TwipsRect(2520, 3240, 1092, 372));
  // Enter presses Exit while it has the focus, and only then.
  cmdExit->setAutoDefault(true);
  connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

  // Both are opened before the viewer shows; a template up to a megabyte is
  // read whole and closed at once, a larger one is read as it is shown.
  for (const auto& failure : {ShowInBox(txtHeader, files.header), ShowInBox(txtFooter, files.footer)}) {
    if (failure) failures_.push_back(*failure);
  }

  if (rules == RuleSet::kGcode && files.header && failures_.empty()) MarkGcodeLines(format, *files.header);

  setTabOrder(cmdExit, txtHeader);
  setTabOrder(txtHeader, txtFooter);
  cmdExit->setFocus();
}

void frmFormatView::MarkGcodeLines(ControllerFormat format, const std::filesystem::path& header) {
  std::vector<std::pair<std::uint64_t, std::string>> filled;
  try {
    filled = GcodeFilledLines(format, HeldTemplate(header, "header template").bytes());
  } catch (const std::exception&) {
    return;  // shown as it could be read; a conversion names what is wrong with it
  }
  if (filled.empty()) return;
  std::map<std::uint64_t, QString> marks;
  QString list = QStringLiteral("Read as G-code, programs fill the marked lines:");
  for (const auto& [number, note] : filled) {
    marks.emplace(number, TextForDisplay(note));
    list += QStringLiteral("\nLine %1: %2").arg(number).arg(TextForDisplay(note));
  }
  txtHeader->SetMarkedLines(marks);
  txtHeader->setToolTip(list);
  txtHeader->setAccessibleDescription(list);
}

frmFormatView* frmFormatView::Open(ControllerFormat format, const std::filesystem::path& appFolder, RuleSet rules) {
  bool made = false;  // only a new viewer reads the templates
  QPointer<frmFormatView> viewer = OpenOnly(Instance(), [&] {
    made = true;
    return new frmFormatView(ChooseTemplateFiles(format, appFolder), format, rules);
  });
  // Reported over the new viewer once it shows.
  if (made && viewer) ReportUnshownFiles(viewer, kCaption, viewer->failures_);
  return viewer;
}

frmFormatView* frmFormatView::Current() { return OpenWindow(Instance()); }

}  // namespace trelvane

// The main window's controls, where they stand, what they say and the order
// the keyboard visits them. Places and sizes are kept in twips, as the
// workshop's drawings of the window give them, and turned into pixels at 15
// twips a pixel, times the layout scale of the font (ui/twips.h).

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>

#include "mainwindow/drive_list.h"
#include "mainwindow/drive_roots.h"
#include "mainwindow/file_list.h"
#include "mainwindow/folder_list.h"
#include "mainwindow/frm_post.h"
#include "mainwindow/status_clock.h"
#include "ui/twips.h"
#include "ui/window_style.h"
#include "ui/wrapping_check_box.h"

namespace trelvane {
namespace {

template <class Control>
Control* Place(Control* control, const char* name, QRect place) {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(place);
  return control;
}

QPushButton* Button(QWidget* container, const char* name, const QString& caption,
                    const QString& tip, QRect place) {
  auto* button = Place(new QPushButton(caption, container), name, place);
  button->setToolTip(tip);
  button->setAutoDefault(false);
  return button;
}

QRadioButton* Option(QWidget* container, const char* name, const QString& caption,
                     const QString& tip, QRect place) {
  auto* option = Place(new QRadioButton(caption, container), name, place);
  option->setToolTip(tip);
  // A caption a little wider than drawn in this font still shows whole.
  if (option->sizeHint().width() > place.width()) option->resize(option->sizeHint().width(), place.height());
  return option;
}

QGroupBox* Frame(QWidget* container, const char* name, const QString& caption, QRect place) {
  QGroupBox* frame = Place(new QGroupBox(caption, container), name, place);
  FitFrameTitle(frame);
  return frame;
}

// Window inner size, and the part above the status bar (at the layout
// scale of the moment the window is built).
QRect ClientArea() { return TwipsRect(0, 0, 8532, 7512); }
QRect StatusBarPlace() { return TwipsRect(0, 7260, 8532, 252); }
QRect ProgressLabelPlace() { return TwipsRect(1800, 6720, 4908, 180); }

}  // namespace

void frmPost::BuildControls() {
  central = new QWidget(this);
  central->setObjectName(QStringLiteral("frmPostClient"));
  central->setFixedSize(ClientArea().width(), StatusBarPlace().top());
  setCentralWidget(central);

  // The tab strip lies behind everything else as a framed panel; it is made
  // first so the frames and buttons made after it stand in front of it.
  tabStripDuct = Place(new QTabWidget(central), "tabStripDuct", TwipsRect(240, 240, 8052, 6372));
  tabStripDuct->addTab(new QWidget(tabStripDuct), QStringLiteral(" Duct"));
  tabStripDuct->setAccessibleName(QStringLiteral("Duct"));

  BuildFormatFrame();
  fraInput = Frame(central, "fraInput", QStringLiteral("Input Source"), TwipsRect(3120, 720, 2412, 5172));
  fraOutput = Frame(central, "fraOutput", QStringLiteral("Output Destination"), TwipsRect(5640, 720, 2412, 5172));
  BuildSettingsFrame();
  BuildSide(fraInput, drvIn, dirIn, filListIn, QStringLiteral("In"), QStringLiteral("*.tap"));
  BuildSide(fraOutput, drvOut, dirOut, filListOut, QStringLiteral("Out"), QStringLiteral("*.ncd"));
  BuildCommandRow();

  progressLabelPlace_ = ProgressLabelPlace();
  lblProgressTxt = Place(new QLabel(central), "lblProgressTxt", ProgressLabelPlace());
  lblProgressTxt->setAlignment(Qt::AlignCenter);
  // No fixed name: a screen reader then reads the status as it stands, with
  // what it is as its description.
  lblProgressTxt->setAccessibleDescription(QStringLiteral("Run status"));
  lblProgressTxt->hide();

  ProgressBar1 = Place(new QProgressBar(central), "ProgressBar1", TwipsRect(240, 6960, 8052, 252));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(QStringLiteral("Run progress"));
  ProgressBar1->hide();
}

void frmPost::BuildFormatFrame() {
  fraHeadType = Frame(central, "fraHeadType", QStringLiteral("Format of Header and Footer"),
                      TwipsRect(480, 720, 2412, 2520));
  optKavrel = Option(fraHeadType, "optKavrel", QStringLiteral("Kavrel"), QStringLiteral("Kavrel Format"),
                     TwipsRect(240, 360, 972, 252));
  optFanuc = Option(fraHeadType, "optFanuc", QStringLiteral("Fanuc"), QStringLiteral("Fanuc Format"),
                    TwipsRect(240, 600, 852, 252));
  optMitsubishi = Option(fraHeadType, "optMitsubishi", QStringLiteral("Mitsubishi"),
                         QStringLiteral("Mitsubishi Format"), TwipsRect(240, 840, 1092, 252));
  optSiemens = Option(fraHeadType, "optSiemens", QStringLiteral("Siemens"), QStringLiteral("Siemens Format"),
                      TwipsRect(240, 1080, 1092, 252));
  cmdFormat = Button(fraHeadType, "cmdFormat", QStringLiteral("View"),
                     QStringLiteral("Display the Format of Header and Footer"), TwipsRect(1440, 1080, 852, 252));
  optUserDef = Option(fraHeadType, "optUserDef", QStringLiteral("User Define"),
                      QStringLiteral("User Define Format"), TwipsRect(240, 1440, 1212, 252));
  cmdUserDef = Button(fraHeadType, "cmdUserDef", QStringLiteral("Edit"), QString(), TwipsRect(1440, 1440, 852, 252));

  // How programs are read, below the formats where the never-shown User
  // Define row lies: the caption wraps onto two rows across the frame.
  chkGcodeRules = Place(new WrappingCheckBox(QStringLiteral("Read programs as G-code (any CAM post)"), fraHeadType),
                        "chkGcodeRules", TwipsRect(120, 1356, 2244, 420));
  chkGcodeRules->setToolTip(QStringLiteral(
      "Read each block as G-code words: the header gets the first tool's number, spindle speed and direction, "
      "height and H register as the program gives them, and the program's other blocks stay as written. For "
      "programs from any CAM post. Off: the workshop's text rules, exact for its own post."));
  chkGcodeRules->setAccessibleDescription(QStringLiteral(
      "When ticked, Convert reads each block as G-code words and fills the header from the program's first "
      "tool; when not, it uses the workshop's text rules"));
  // The user's word on the shop's length registers, under the rules it
  // belongs to (indented beneath them), and only while they are chosen.
  chkLengthOffset =
      Place(new WrappingCheckBox(QStringLiteral("H register = tool number where the program has none"), fraHeadType),
            "chkLengthOffset", TwipsRect(360, 1800, 2004, 600));
  chkLengthOffset->setToolTip(QStringLiteral(
      "Tick where the shop keeps each tool's length in the H register of its number. A program that writes no "
      "G43 (grbl, LinuxCNC, hobby posts) is then converted with H = its first tool's number, brought down at its "
      "first rapid move in Z; a G43 without H takes that H too. Off: such programs are refused."));
  chkLengthOffset->setAccessibleDescription(QStringLiteral(
      "When ticked, a program read as G-code that names no H register gets its first tool's number as the H "
      "register; when not, such a program is refused. Available while programs are read as G-code"));
  chkLengthOffset->setEnabled(false);
  QObject::connect(chkGcodeRules, &QCheckBox::toggled, chkLengthOffset, &QWidget::setEnabled);

  optKavrel->setChecked(true);
  // UserDefine is offered to no one: its option and its Edit button stay hidden.
  optUserDef->hide();
  cmdUserDef->setEnabled(false);
  cmdUserDef->hide();
}

void frmPost::BuildSettingsFrame() {
  fraSetting = Frame(central, "fraSetting", QStringLiteral("Settings"), TwipsRect(480, 3360, 2412, 1212));
  const QRect labelPlace = TwipsRect(240, 360, 936, 204);
  lblModelName = Place(new QLabel(QStringLiteral("Model Name:"), fraSetting), "lblModelName", labelPlace);
  lblModelName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The label sizes itself to its text and keeps its right edge against the field.
  QRect fitted = labelPlace;
  fitted.setLeft(std::max(0, labelPlace.right() + 1 - std::max(labelPlace.width(), lblModelName->sizeHint().width())));
  fitted.setHeight(std::max(labelPlace.height(), lblModelName->sizeHint().height()));
  lblModelName->setGeometry(fitted);

  txtModelName = Place(new QLineEdit(fraSetting), "txtModelName", TwipsRect(1200, 360, 972, 264));
  txtModelName->setToolTip(QStringLiteral("Please input the Model Name or not"));
  txtModelName->setAccessibleName(QStringLiteral("Model Name"));
  lblModelName->setBuddy(txtModelName);
  cmdReset = Button(fraSetting, "cmdReset", QStringLiteral("Reset"), QStringLiteral("Reset all of the settings"),
                    TwipsRect(1200, 720, 972, 252));
  cmdReset->setEnabled(false);
  fraSetting->hide();
}

void frmPost::BuildSide(QGroupBox* frame, DriveList*& drive, FolderList*& folder, FileList*& files,
                        const QString& side, const QString& pattern) {
  const QString caption = frame->title();
  drive = new DriveList(driveRoots_, workingFolder_, frame);
  drive->setObjectName(QStringLiteral("drv") + side);
  // A drop-down list keeps the platform's own height.
  QRect drivePlace = TwipsRect(120, 360, 2172, 276);
  drivePlace.setHeight(drive->sizeHint().height());
  drive->setGeometry(drivePlace);
  drive->setAccessibleName(caption + QStringLiteral(" drive"));

  folder = new FolderList(frame);
  folder->setObjectName(QStringLiteral("dir") + side);
  folder->setGeometry(TwipsRect(120, 720, 2172, 1704));
  folder->setAccessibleName(caption + QStringLiteral(" folder"));

  files = new FileList(pattern, frame);
  files->setObjectName(QStringLiteral("filList") + side);
  files->setGeometry(TwipsRect(120, 2640, 2172, 2412));
  files->setAccessibleName(caption + QStringLiteral(" files (") + pattern + QLatin1Char(')'));
}

void frmPost::BuildCommandRow() {
  cmdView = Button(central, "cmdView", QStringLiteral("View"), QStringLiteral("View the file(s)"),
                   TwipsRect(2160, 6000, 852, 372));
  cmdTransfer = Button(central, "cmdTransfer", QStringLiteral("Convert"),
                       QStringLiteral("Convert the format of Header and Footer of file(s) from \".tap\" to \".ncd\""),
                       TwipsRect(3360, 6000, 852, 372));
  cmdDelete = Button(central, "cmdDelete", QStringLiteral("Delete"), QStringLiteral("Delete the file(s)"),
                     TwipsRect(4560, 6000, 852, 372));
  cmdModify = Button(central, "cmdModify", QStringLiteral("Modify"), QStringLiteral("Modify the file(s)"),
                     TwipsRect(5760, 6000, 852, 372));
  cmdRefresh = Button(central, "cmdRefresh", QStringLiteral("Refresh"), QStringLiteral("Refresh all"),
                      TwipsRect(6960, 6000, 852, 372));
  // The input and output viewer's button keeps its place in the row but is never shown.
  cmdView->hide();
  ApplyFileCommands();
}

void frmPost::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  const char* const names[4] = {"Selected files", "Selected size", "Time", "Date"};
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Heard as it reads ("3 selected files"), with what it is as its description.
    panel->setAccessibleDescription(QLatin1String(names[i]));
    statusPanels[i] = panel;
  }
  statusPanels[0]->setText(QStringLiteral("Ready"));
  statusClock = new StatusClock(*statusPanels[2], *statusPanels[3], this);
  // The clock panels get about 1050 twips, more when the locale's formats
  // need it; the two text panels share the rest of the width equally.
  for (int i = 2; i < 4; ++i) {
    statusPanels[i]->setMinimumWidth(std::max(Twips(1050), statusPanels[i]->sizeHint().width() + 8));
    StatusBar1->addWidget(statusPanels[i], 0);
  }
  StatusBar1->insertWidget(0, statusPanels[0], 1);
  StatusBar1->insertWidget(1, statusPanels[1], 1);
  statusPanels[0]->setMinimumWidth(1);
  statusPanels[1]->setMinimumWidth(1);
  StatusBar1->setFixedWidth(ClientArea().width());
  setStatusBar(StatusBar1);
}

void frmPost::BuildMenus() {
  mnuFile = menuBar()->addMenu(QStringLiteral("File"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuItemExit = mnuFile->addAction(QStringLiteral("&Exit"));
  mnuItemExit->setObjectName(QStringLiteral("mnuItemExit"));

  mnuHelp = menuBar()->addMenu(QStringLiteral("Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuItemContent = mnuHelp->addAction(QStringLiteral("Contents"));
  mnuItemContent->setObjectName(QStringLiteral("mnuItemContent"));
  mnuItemAbout = mnuHelp->addAction(QStringLiteral("About"));
  mnuItemAbout->setObjectName(QStringLiteral("mnuItemAbout"));
}

void frmPost::SetKeyboardOrder() {
  // Hidden and disabled controls are passed over by the toolkit itself.
  QWidget* const order[] = {tabStripDuct, optKavrel,  optFanuc,   optMitsubishi, optSiemens, cmdFormat,
                            optUserDef,   cmdUserDef, chkGcodeRules, chkLengthOffset, txtModelName, cmdReset, drvIn,    dirIn,
                            filListIn,    drvOut,     dirOut,     filListOut,    cmdTransfer, cmdView,
                            cmdDelete,    cmdModify,  cmdRefresh};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  for (QWidget* quiet : std::initializer_list<QWidget*>{fraHeadType, fraSetting, fraInput, fraOutput}) {
    quiet->setFocusPolicy(Qt::NoFocus);
  }
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
}

}  // namespace trelvane

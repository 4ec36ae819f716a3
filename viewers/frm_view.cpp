#include "viewers/frm_view.h"

#include <QAction>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

#include "files/app_folder.h"
#include "ui/qt_text.h"
#include "ui/twips.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"
#include "viewers/pane_follower.h"
#include "viewers/program_view.h"
#include "viewers/text_box.h"
#include "viewers/toolpath_pane.h"

namespace trelvane {
namespace {

QPointer<frmView>& Instance() {
  static QPointer<frmView> instance;
  return instance;
}

// The viewer's plan in twips, and what the toolpath adds to its right.
constexpr int kViewWidth = 7944, kFrameWidth = 7452;
constexpr int kPathLeft = 7332, kPathWidth = 5400, kPathGap = 120;

}  // namespace

frmView::frmView()
    // No owner, so it gets a taskbar button.
    : QWidget(nullptr, kCloseBoxWindow) {
  setObjectName("frmView");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("View");
  UsePlanFont(this);
  resize(TwipsSize(kViewWidth, 5760));

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(TwipsRect(240, 240, kFrameWidth, 5292));

  lblViewIn = new QLabel("Input File:", Frame1);
  lblViewIn->setObjectName("lblViewIn");
  lblViewIn->setGeometry(TwipsRect(240, 240, 732, 252));
  txtViewIn = NewViewBox("txtViewIn", "Input File", Frame1);
  txtViewIn->setGeometry(TwipsRect(240, 480, 6972, 1932));
  txtViewIn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lblViewIn->setBuddy(txtViewIn);

  lblViewOut = new QLabel("Output File:", Frame1);
  lblViewOut->setObjectName("lblViewOut");
  lblViewOut->setGeometry(TwipsRect(240, 2640, 852, 252));
  txtViewOut = NewViewBox("txtViewOut", "Output File", Frame1);
  txtViewOut->setGeometry(TwipsRect(240, 2880, 6972, 2172));
  txtViewOut->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lblViewOut->setBuddy(txtViewOut);

  // A caption wider than planned in the user's font reaches further right.
  for (QLabel* label : {lblViewIn, lblViewOut}) label->resize(label->size().expandedTo(label->sizeHint()));

  // Each program's toolpath to the right of its text, while it is asked for.
  picViewIn = new ToolpathPane(tr("Input toolpath"), Frame1);
  picViewIn->setObjectName("picViewIn");
  picViewIn->setGeometry(TwipsRect(kPathLeft, 240, kPathWidth, 2172));
  picViewOut = new ToolpathPane(tr("Output toolpath"), Frame1);
  picViewOut->setObjectName("picViewOut");
  picViewOut->setGeometry(TwipsRect(kPathLeft, 2640, kPathWidth, 2412));
  for (auto [pane, box] : {std::pair{picViewIn, txtViewIn}, std::pair{picViewOut, txtViewOut}}) {
    pane->hide();
    // The picture and the text follow each other: a click on the path puts
    // the caret on its line, and the caret's line is lit in the picture.
    connect(pane, &ToolpathPane::LineClicked, box, [box](std::uint64_t line) {
      box->GoToLine(LineNumber(line));
      box->setFocus();
    });
    connect(box, &ProgramView::CaretLineChanged, pane,
            [pane](std::uint64_t line) { pane->SetHighlightLine(LineIndex(line).Number().value()); });
  }

  // The two programs scroll and move together, block beside block; see PaneFollower.
  follower_ = new PaneFollower(txtViewIn, txtViewOut, this);

  // Where each line came from, from either pane's menu or the key anywhere in the viewer.
  compareAction_ = new QAction(tr("&Compare: Say Where Each Line Came From"), this);
  compareAction_->setObjectName("compareAction");
  compareAction_->setCheckable(true);
  compareAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  compareAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(compareAction_);
  txtViewIn->AddMenuAction(compareAction_);
  txtViewOut->AddMenuAction(compareAction_);
  connect(compareAction_, &QAction::toggled, this, &frmView::SetCompareShown);

  toolpathAction_ = new QAction(tr("&Toolpath: Draw Both Programs"), this);
  toolpathAction_->setObjectName("toolpathAction");
  toolpathAction_->setCheckable(true);
  toolpathAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  toolpathAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(toolpathAction_);
  txtViewIn->AddMenuAction(toolpathAction_);
  txtViewOut->AddMenuAction(toolpathAction_);
  connect(toolpathAction_, &QAction::toggled, this, &frmView::SetToolpathShown);

  setTabOrder(txtViewIn, txtViewOut);
  txtViewIn->setFocus();
}

frmView* frmView::Open() {
  return OpenOnly(Instance(), [] { return new frmView(); });
}

frmView* frmView::Current() { return OpenWindow(Instance()); }

void frmView::Fill(const ChosenPrograms& programs) {
  follower_->Reset();
  // The checks' marks were found in the programs shown before; the caller
  // marks these anew where it can check them.
  MarkLines({}, {});
  std::vector<std::string> failures;
  // A program up to a megabyte is read whole and closed at once; a larger
  // one stays open and is read as it is shown.
  for (const auto& [box, program] : {std::pair{txtViewIn, &programs.input}, std::pair{txtViewOut, &programs.output}}) {
    std::optional<std::string> failure = program->failure;
    if (!failure && !program->absent) failure = ShowInBox(box, program->path);
    else box->Clear();
    if (failure) failures.push_back(*failure);
  }
  shownInput_ = !txtViewIn->program() ? std::filesystem::path() : programs.input.path;
  shownOutput_ = !txtViewOut->program() ? std::filesystem::path() : programs.output.path;
  absentInput_ = programs.input.absent ? TextForDisplay(*programs.input.absent) : QString();
  absentOutput_ = programs.output.absent ? TextForDisplay(*programs.output.absent) : QString();
  StartCompare();
  StartToolpaths();
  ReportUnshownFiles(this, "View", failures);
}

void frmView::SetConversion(const ConversionSettings& conversion) {
  conversion_ = conversion;
  StartCompare();
  StartToolpaths();
}

bool frmView::ToolpathShown() const { return toolpathAction_->isChecked(); }

void frmView::SetToolpathShown(bool shown) {
  if (toolpathAction_->isChecked() != shown) {
    toolpathAction_->setChecked(shown);  // toggled comes back here
    return;
  }
  const int extra = shown ? kPathWidth + kPathGap : 0;
  Frame1->resize(TwipsSize(kFrameWidth + extra, 5292));
  resize(TwipsSize(kViewWidth + extra, 5760).width(), height());
  picViewIn->setVisible(shown);
  picViewOut->setVisible(shown);
  if (!shown) {
    picViewIn->Clear();
    picViewOut->Clear();
  }
  StartToolpaths();
}

void frmView::StartToolpaths() {
  if (!ToolpathShown()) return;
  const ConversionSettings conversion = conversion_.value_or(ConversionSettings{});
  ModelOptions input;
  input.lengthOffsetIsToolNumber =
      conversion.rules == RuleSet::kGcode && conversion.lengthOffset == LengthOffset::kToolNumber;
  ModelOptions output;
  output.siemens = conversion.format == ControllerFormat::Siemens;
  ProofOptions proof;
  proof.outputSiemens = output.siemens;
  proof.lengthOffsetIsToolNumber = input.lengthOffsetIsToolNumber;
  if (shownInput_.empty()) picViewIn->Clear();
  else picViewIn->ShowProgram(shownInput_, input);
  if (shownOutput_.empty()) {
    picViewOut->Clear();
  } else {
    // The output is proven against the input it was converted from, where
    // both are shown, and under the exact rules the blocks they changed are
    // marked: with the templates the compare view traces with.
    std::optional<std::filesystem::path> against;
    if (!shownInput_.empty()) against = shownInput_;
    ConversionSettings traced = conversion;
    if (traced.appFolder.empty()) traced.appFolder = AppFolder();
    picViewOut->ShowProgram(shownOutput_, output, against, proof, traced);
  }
}

void frmView::keyPressEvent(QKeyEvent* event) {
  // Escape anywhere in the viewer that nothing else takes (a text pane's
  // find bar does) stops the drawings under way.
  if (event->key() == Qt::Key_Escape && (picViewIn->Busy() || picViewOut->Busy())) {
    picViewIn->Stop();
    picViewOut->Stop();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool frmView::CompareShown() const { return compareAction_->isChecked(); }

void frmView::SetCompareShown(bool shown) {
  if (compareAction_->isChecked() != shown) {
    compareAction_->setChecked(shown);  // toggled comes back here
    return;
  }
  StartCompare();
}

void frmView::SayAbsent() {
  const QString nothing = CompareShown() ? tr(": nothing to compare with.") : tr(".");
  txtViewIn->SetEmptyNote(absentInput_.isEmpty() ? QString() : absentInput_ + nothing);
  txtViewOut->SetEmptyNote(absentOutput_.isEmpty() ? QString() : absentOutput_ + nothing);
}

void frmView::StartCompare() {
  delete compare_;
  compare_ = nullptr;
  SayAbsent();
  if (!CompareShown()) {
    txtViewIn->SetLineLabels({});
    txtViewOut->SetLineLabels({});
    return;
  }
  // Without a conversion from the main window: Kavrel's, with the templates
  // beside the program.
  ConversionSettings conversion = conversion_.value_or(ConversionSettings{});
  if (conversion.appFolder.empty()) conversion.appFolder = AppFolder();
  compare_ = new CompareLabels(conversion, shownInput_, txtViewIn, txtViewOut, this);
  const QPointer<CompareLabels> labels = compare_;
  connect(compare_, &CompareLabels::Changed, this, [this] {
    txtViewIn->RefreshLabels();
    txtViewOut->RefreshLabels();
  });
  txtViewIn->SetLineLabels([labels](std::uint64_t line) { return labels ? labels->InputLabel(line) : QString(); });
  txtViewOut->SetLineLabels([labels](std::uint64_t line) { return labels ? labels->OutputLabel(line) : QString(); });
}

void frmView::MarkLines(const std::map<std::uint64_t, QString>& input, const std::map<std::uint64_t, QString>& output) {
  txtViewIn->SetMarkedLines(input);
  txtViewOut->SetMarkedLines(output);
}

frmView* frmView::ShowCompared(const ChosenPrograms& programs, const ConversionSettings& conversion) {
  QPointer<frmView> viewer = Open();
  viewer->conversion_ = conversion;
  {
    // On before the programs are shown, so that they are traced once.
    const QSignalBlocker quiet(viewer->compareAction_);
    viewer->compareAction_->setChecked(true);
  }
  viewer->Fill(programs);
  return viewer;
}

frmView* frmView::ShowFiles(const std::filesystem::path& inputFolder, const std::vector<Entry>& inputEntries,
                            const std::filesystem::path& outputFolder,
                            const std::vector<Entry>& outputEntries) {
  QPointer<frmView> viewer = Open();
  viewer->Fill(ChooseInputOutputPrograms(inputFolder, inputEntries, outputFolder, outputEntries));
  return viewer;
}

}  // namespace trelvane

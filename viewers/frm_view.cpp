#include "viewers/frm_view.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

#include "ui/qt_text.h"
#include "ui/twips.h"
#include "ui/window_placement.h"
#include "ui/window_style.h"
#include "viewers/text_box.h"

namespace trelvane {
namespace {

QPointer<frmView>& Instance() {
  static QPointer<frmView> instance;
  return instance;
}

}  // namespace

frmView::frmView()
    // No owner, so it gets a taskbar button.
    : QWidget(nullptr, kCloseBoxWindow) {
  setObjectName("frmView");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("View");
  UsePlanFont(this);
  resize(TwipsSize(7944, 5760));

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(TwipsRect(240, 240, 7452, 5292));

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

  setTabOrder(txtViewIn, txtViewOut);
  txtViewIn->setFocus();
}

frmView* frmView::Open() {
  return OpenOnly(Instance(), [] { return new frmView(); });
}

frmView* frmView::Current() { return OpenWindow(Instance()); }

void frmView::Fill(const InputOutputView& view) {
  txtViewIn->setPlainText(TextForDisplay(view.input.text));
  txtViewOut->setPlainText(TextForDisplay(view.output.text));

  ReportUnshownFiles(this, "View", {&view.input, &view.output});
}

frmView* frmView::ShowFiles(const std::filesystem::path& inputFolder, const std::vector<Entry>& inputEntries,
                            const std::filesystem::path& outputFolder,
                            const std::vector<Entry>& outputEntries) {
  QPointer<frmView> viewer = Open();
  const InputOutputView view = LoadInputOutputView(inputFolder, inputEntries, outputFolder, outputEntries);
  viewer->Fill(view);
  return viewer;
}

}  // namespace trelvane

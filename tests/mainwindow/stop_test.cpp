// Escape stops a run of Convert or Modify from the window, as the close box
// and Exit do, but the window stays: the program in progress leaves nothing,
// finished ones stay, and the status line says how to stop while it runs.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <string>

#include "mainwindow/frm_modify.h"
#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

// Lines enough that the run is still going when the first progress shows.
std::string LongProgram() {
  std::string program;
  for (int i = 0; i < 20000; ++i) program += "G1 X" + std::to_string(i % 97) + ". Y2. F100\r\n";
  return program;
}

class StopWithEscape : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    WriteLines(app() / "fanuc.h", {"%"});
    WriteLines(app() / "fanuc.f", {"M30"});
    WriteBytes(work() / "A.tap", "G1 X1.\r\nM30\r\n");
    WriteBytes(work() / "B.tap", LongProgram() + "M30\r\n");
    WriteBytes(work() / "B.ncd", "old B\r\n");
  }

  // Presses Escape, where the focus is, at the `at`-th move of the progress
  // bar, keeping what the status line said then.
  void EscapeAtProgress(int at) {
    auto* bar = Control<QProgressBar>("ProgressBar1");
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, at, bar] {
      if (++moves_ != at) return;
      statusSeen_ = Control<QLabel>("lblProgressTxt")->text();
      QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : bar->window();
      QTest::keyClick(focus, Qt::Key_Escape);
    });
  }

  int moves_ = 0;
  QString statusSeen_;
};

TEST_F(StopWithEscape, ConvertStopsTheProgramInProgressKeepsFinishedOnesAndSaysSo) {
  Open();
  Option("optFanuc")->click();
  Select(InputList(), {0, 1});
  EscapeAtProgress(50);
  {
    ModalAnswerer answerer;
    ClickWidget(Button("cmdTransfer"));
    EXPECT_EQ(statusSeen_, QStringLiteral("B.tap is processing........   Press Esc to stop."));
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].title, QStringLiteral("Post Result"));
    EXPECT_TRUE(answerer.Boxes()[0].text.startsWith(QStringLiteral("Convert was stopped")))
        << answerer.Boxes()[0].text.toStdString();
  }
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf({"%", "G1 X1.", "M30"}));
  EXPECT_EQ(ReadBytes(work() / "B.ncd"), "old B\r\n");
  EXPECT_TRUE(Control<QProgressBar>("ProgressBar1")->isHidden());
  EXPECT_EQ(Commands(), kInputSelection) << "the file commands get their pattern back";
  // Afterwards Escape is the windows' own again, and a new run goes through.
  ModalAnswerer again;
  Select(InputList(), {0, 1});
  ASSERT_EQ(Commands(), kInputSelection);
  ClickWidget(Button("cmdTransfer"));
  ASSERT_EQ(again.Boxes().size(), 1u);
  EXPECT_EQ(again.Boxes()[0].text, QStringLiteral("Successfully Convert"));
}

TEST_F(StopWithEscape, ModifyShowsItsProgressAndAStoppedModifyReplacesNothing) {
  WriteBytes(work() / "A.ncd", LongProgram());
  Open();
  Select(OutputList(), {0, 1});
  ClickWidget(Button("cmdModify"));
  frmModify* dialog = frmModify::Current();
  ASSERT_NE(dialog, nullptr);
  Find<QLineEdit>(dialog, QStringLiteral("txtModifyF"))->setText(QStringLiteral("800"));
  EscapeAtProgress(30);
  ModalAnswerer answerer;
  ClickWidget(Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk")));
  EXPECT_EQ(statusSeen_, QStringLiteral("A.ncd is processing........   Press Esc to stop."));
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, QStringLiteral("Modify Result"));
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QStringLiteral("No program was changed")))
      << answerer.Boxes()[0].text.toStdString();
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), LongProgram());
  EXPECT_EQ(ReadBytes(work() / "B.ncd"), "old B\r\n");
  EXPECT_EQ(frmModify::Current(), nullptr);
}

}  // namespace
}  // namespace trelvane::test_support

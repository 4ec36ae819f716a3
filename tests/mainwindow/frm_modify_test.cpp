#include "mainwindow/frm_modify.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::CrLf;
using test_support::FileNames;
using test_support::Find;
using test_support::ModalAnswerer;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteLines;

// Stands in for the main window: an output folder, the entries selected in
// its output list at the moment it is asked, and a count of refreshes.
class ModifyDialog : public test_support::WindowTest {
 protected:
  QWidget owner;
  TempDir folder;
  std::vector<std::string> selection;
  int selectionAsked = 0;
  int refreshes = 0;

  ModifyHost Host() {
    ModifyHost host;
    host.outputFolder = [this] { return folder.path(); };
    host.selectedOutputs = [this] {
      ++selectionAsked;
      return selection;
    };
    host.refreshOutputList = [this] { ++refreshes; };
    return host;
  }

  frmModify* Open() { return frmModify::Open(&owner, Host()); }
  static QLineEdit* Feed(QWidget* d) { return Find<QLineEdit>(d, "txtModifyF"); }
  static QLineEdit* Speed(QWidget* d) { return Find<QLineEdit>(d, "txtModifyS"); }
};

TEST_F(ModifyDialog, LayoutCaptionsAndFrame) {
  frmModify* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "Modify");
  EXPECT_FALSE(dialog->windowIcon().isNull());
  EXPECT_EQ(dialog->size(), QSize(225, 130));  // 3372 x 1956 twips
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog->parentWidget(), &owner);  // no taskbar button

  struct Control { const char* name; QString caption; QRect place; QWidget* container; };
  QWidget* frame = Find<QGroupBox>(dialog, "fraModify");
  ASSERT_NE(frame, nullptr);
  for (const Control& c : {Control{"fraModify", "Settings", {16, 8, 193, 81}, dialog},
                           Control{"lblModifyF", "Feedrate ( F ) :", {16, 24, 73, 17}, frame},
                           Control{"txtModifyF", "", {96, 24, 57, 18}, frame},
                           Control{"lblModifyS", "Spindle Speed ( S) :", {16, 48, 97, 17}, frame},
                           Control{"txtModifyS", "", {120, 48, 57, 18}, frame},
                           Control{"cmdModifyOk", "OK", {32, 96, 65, 25}, dialog},
                           Control{"cmdModifyCancel", "Cancel", {128, 96, 65, 25}, dialog}}) {
    QWidget* w = Find<QWidget>(dialog, c.name);
    ASSERT_NE(w, nullptr);
    if (qobject_cast<QLabel*>(w)) {
      // A label ends where planned, before its field, and reaches as far left
      // as its caption needs in this font.
      EXPECT_EQ(w->geometry().right(), c.place.right()) << c.name;
      EXPECT_EQ(w->geometry().top(), c.place.top()) << c.name;
      EXPECT_LE(w->x(), c.place.x()) << c.name;
      EXPECT_GE(w->width(), w->sizeHint().width()) << c.name;
    } else {
      EXPECT_EQ(w->geometry(), c.place) << c.name;
    }
    EXPECT_EQ(w->parentWidget(), c.container) << c.name;
    QString caption;
    if (auto* box = qobject_cast<QGroupBox*>(w)) caption = box->title();
    if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) caption = edit->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) caption = button->text();
    EXPECT_EQ(caption, c.caption) << c.name;
  }
  // The captions stand in one column, each clear of its field.
  EXPECT_EQ(Find<QLabel>(dialog, "lblModifyF")->x(), Find<QLabel>(dialog, "lblModifyS")->x());
  EXPECT_LT(Find<QLabel>(dialog, "lblModifyF")->geometry().right(), Feed(dialog)->x());
  EXPECT_LT(Find<QLabel>(dialog, "lblModifyS")->geometry().right(), Speed(dialog)->x());
  EXPECT_TRUE(Find<QPushButton>(dialog, "cmdModifyOk")->isDefault());
  EXPECT_EQ(Feed(dialog)->accessibleName(), "Feedrate");
  EXPECT_EQ(Speed(dialog)->accessibleName(), "Spindle Speed");
}

TEST_F(ModifyDialog, FocusStartsInFeedrateAndTabWalksTheFourControls) {
  frmModify* dialog = Open();
  EXPECT_EQ(dialog->focusWidget(), Feed(dialog));
  for (const char* next : {"txtModifyS", "cmdModifyOk", "cmdModifyCancel", "txtModifyF"}) {
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget()->objectName(), next);
  }
}

TEST_F(ModifyDialog, CancelEscapeAndCloseBoxTouchNothing) {
  WriteLines(folder / "A.ncd", {"X10. Y20. F100"});
  selection = {"A.ncd"};
  struct Way { const char* name; std::function<void(frmModify*)> close; };
  for (const Way& way : {Way{"Cancel", [](frmModify* d) {
                               QTest::mouseClick(Find<QPushButton>(d, "cmdModifyCancel"), Qt::LeftButton);
                             }},
                         Way{"Escape", [](frmModify* d) { QTest::keyClick(Feed(d), Qt::Key_Escape); }},
                         Way{"CloseBox", [](frmModify* d) { d->close(); }}}) {
    SCOPED_TRACE(way.name);
    ModalAnswerer answer;
    frmModify* dialog = Open();
    QTest::keyClicks(Feed(dialog), "800");
    way.close(dialog);
    EXPECT_EQ(frmModify::Current(), nullptr);
    EXPECT_TRUE(answer.Boxes().empty());
  }
  EXPECT_EQ(selectionAsked, 0);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(ReadBytes(folder / "A.ncd"), CrLf({"X10. Y20. F100"}));
}

TEST_F(ModifyDialog, OpenAgainKeepsTheFieldsButANewOpeningStartsEmpty) {
  frmModify* dialog = Open();
  QTest::keyClicks(Feed(dialog), "800");
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(Speed(dialog), "1500");

  frmModify* again = Open();
  EXPECT_EQ(again, dialog);
  EXPECT_EQ(owner.findChildren<frmModify*>().size(), 1);
  EXPECT_EQ(Feed(again)->text(), "800");
  EXPECT_EQ(Speed(again)->text(), "1500");

  QTest::keyClick(Speed(again), Qt::Key_Escape);
  frmModify* fresh = Open();  // even before Qt has deleted the closed one
  EXPECT_EQ(Feed(fresh)->text(), "");
  EXPECT_EQ(Speed(fresh)->text(), "");
  EXPECT_EQ(fresh->focusWidget(), Feed(fresh));
}

TEST_F(ModifyDialog, RefusedFieldTextIsNamedAndTheDialogStaysWithWhatWasTyped) {
  WriteLines(folder / "A.ncd", {"X10. Y20. F100"});
  selection = {"A.ncd"};
  struct Case { const char* feed; const char* speed; const char* field; const char* focus; };
  for (const Case& c : {Case{"8OO", "", "Feedrate", "txtModifyF"},
                        Case{"800", "1500 rpm", "Spindle Speed", "txtModifyS"},
                        Case{"", "40000", "Spindle Speed", "txtModifyS"}}) {
    SCOPED_TRACE(c.field);
    frmModify* dialog = Open();
    Feed(dialog)->setText(c.feed);
    Speed(dialog)->setText(c.speed);
    ModalAnswerer answer;
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdModifyOk"), Qt::LeftButton);
    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_TRUE(answer.Boxes()[0].text.startsWith(c.field)) << answer.Boxes()[0].text.toStdString();
    EXPECT_TRUE(answer.Boxes()[0].text.contains(c.field[0] == 'F' ? c.feed : c.speed));
    EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(frmModify::Current(), dialog);
    EXPECT_EQ(Feed(dialog)->text(), c.feed);
    EXPECT_EQ(Speed(dialog)->text(), c.speed);
    EXPECT_EQ(dialog->focusWidget()->objectName(), c.focus);
    dialog->close();
  }
  EXPECT_EQ(selectionAsked, 0);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"A.ncd"});
  EXPECT_EQ(ReadBytes(folder / "A.ncd"), CrLf({"X10. Y20. F100"}));
}

TEST_F(ModifyDialog, EnterRewritesTheProgramsSelectedAtThatMomentThenClosesAndReports) {
  WriteLines(folder / "A.ncd", {"G1 X10. F100", "X10. Y20. F100", "G97 S1000 M3", "M03S1000"});
  WriteLines(folder / "B.ncd", {"X10. Y20. F100"});
  WriteLines(folder / "C.ncd", {"X10. Y20. F100"});
  frmModify* dialog = Open();
  selection = {"C.ncd"};
  QTest::keyClicks(Feed(dialog), "800");
  QTest::keyClick(Feed(dialog), Qt::Key_Tab);
  QTest::keyClicks(Speed(dialog), "1500");
  selection = {"A.ncd", "B.ncd"};  // the user changed the selection while the dialog was open

  ModalAnswerer answer;
  bool dialogClosedBeforeMessage = false;
  int refreshesBeforeMessage = -1;
  answer.onSeen = [&](const test_support::AnsweredBox&) {
    dialogClosedBeforeMessage = frmModify::Current() == nullptr;
    refreshesBeforeMessage = refreshes;
  };
  QTest::keyClick(Speed(dialog), Qt::Key_Return);

  EXPECT_EQ(ReadBytes(folder / "A.ncd"),
            CrLf({"G1 X10. F100", "X10. Y20. F800", "G97 S1500 M3", "M03S1000"}));
  EXPECT_EQ(ReadBytes(folder / "B.ncd"), CrLf({"X10. Y20. F800"}));
  EXPECT_EQ(ReadBytes(folder / "C.ncd"), CrLf({"X10. Y20. F100"}));
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"A.ncd", "B.ncd", "C.ncd"}));

  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].text, "Successfully Modify");
  EXPECT_EQ(answer.Boxes()[0].title, "Modify Result");
  EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(answer.Boxes()[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(answer.Boxes()[0].parent, &owner);
  EXPECT_TRUE(dialogClosedBeforeMessage);
  EXPECT_EQ(refreshesBeforeMessage, 1);
  EXPECT_EQ(selectionAsked, 1);
}

TEST_F(ModifyDialog, NothingSelectedStillRefreshesClosesAndReportsSuccess) {
  WriteLines(folder / "A.ncd", {"X10. Y20. F100"});
  frmModify* dialog = Open();
  QTest::keyClicks(Feed(dialog), "800");
  ModalAnswerer answer;
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdModifyOk"), Qt::LeftButton);
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].text, "Successfully Modify");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(frmModify::Current(), nullptr);
  EXPECT_EQ(ReadBytes(folder / "A.ncd"), CrLf({"X10. Y20. F100"}));
}

TEST_F(ModifyDialog, AProgramThatCannotBeRewrittenIsNamedInsteadOfSuccessAndNothingIsReplaced) {
  WriteLines(folder / "A.ncd", {"X10. Y20. F100"});
  std::filesystem::create_directory(folder / "BROKEN.ncd");  // not a program at all
  selection = {"A.ncd", "BROKEN.ncd"};
  frmModify* dialog = Open();
  QTest::keyClicks(Feed(dialog), "800");
  ModalAnswerer answer;
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdModifyOk"), Qt::LeftButton);

  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].title, "Modify Result");
  EXPECT_NE(answer.Boxes()[0].text, "Successfully Modify");
  EXPECT_TRUE(answer.Boxes()[0].text.contains("BROKEN.ncd")) << answer.Boxes()[0].text.toStdString();
  EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(folder / "A.ncd"), CrLf({"X10. Y20. F100"}));
  EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"A.ncd", "BROKEN.ncd"}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(frmModify::Current(), nullptr);
}

}  // namespace
}  // namespace trelvane

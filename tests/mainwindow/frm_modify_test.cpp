// The Modify dialog, opened with the main window's Modify button: how it
// looks and is walked with the keyboard, what closing it leaves, the field
// text it refuses, and what OK does with the programs selected in the output
// list at that moment.

#include "mainwindow/frm_modify.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/command_scope.h"
#include "tests/mainwindow/frm_post_fixture.h"
#ifndef _WIN32
#include "tests/support/flock_switch.h"
#endif

namespace trelvane::test_support {
namespace {

using Names = std::vector<std::string>;

// Five lines of which the tests expect Modify to change only two: with feed 800 and speed 1500,
// index 1 "X10. Y20. F100" becomes F800 and index 3 "G97 S1000 M3" becomes S1500, while "G1 X10.
// F100" and "M03S1000" stay as they are (see kModified).
const Names kProgram = {"G0 G90 Z50.", "X10. Y20. F100", "G1 X10. F100", "G97 S1000 M3", "M03S1000"};
// The expected bytes after OK with feed 800 and speed 1500; CrLf turns these lines into the file
// content that tests compare against.
const Names kModified = {"G0 G90 Z50.", "X10. Y20. F800", "G1 X10. F100", "G97 S1500 M3", "M03S1000"};

// Each test starts from the same folder: A, B and C in the work folder, P and Q in sub, and A.tap,
// which the tests expect never to appear in the output list and never to be touched.
class ModifyCommandTest : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    // The sub folder is made first so that P and Q have somewhere to go and so that one test can
    // switch the output side to a second folder.
    std::filesystem::create_directories(work() / "sub");
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteLines(work() / name, kProgram);
    for (const char* name : {"P.ncd", "Q.ncd"}) WriteLines(work() / "sub" / name, kProgram);
    WriteLines(work() / "A.tap", {"%"});
    // The window opens only after every file exists, so its first listing already holds A.ncd,
    // B.ncd and C.ncd in that order.
    Open();
  }

  // Presses Modify and gives the dialog it opens.
  frmModify* PressModify() {
    ClickWidget(Button("cmdModify"));
    frmModify* dialog = frmModify::Current();
    // ADD_FAILURE rather than ASSERT, because gtest's ASSERT macros can only return from void
    // functions; callers get nullptr and stop with their own ASSERT_NE.
    if (dialog == nullptr) ADD_FAILURE() << "Modify opened no dialog";
    return dialog;
  }

  // Presses Modify and types into the dialog's fields as a user does.
  frmModify* OpenAndType(const char* feed, const char* speed) {
    frmModify* dialog = PressModify();
    if (dialog == nullptr) return nullptr;
    // Typing an empty string sends no keys, so OpenAndType("800", "") leaves Spindle Speed empty,
    // which the tests treat as a feed-only change.
    QTest::keyClicks(Feed(dialog), QLatin1String(feed));
    // Tab moves focus from Feedrate to Spindle Speed, as the focus test expects, before the second
    // field is typed into.
    QTest::keyClick(Feed(dialog), Qt::Key_Tab);
    QTest::keyClicks(Speed(dialog), QLatin1String(speed));
    return dialog;
  }

  // Runs a handler directly, as a command that let events run could.
  bool Invoke(const char* handler) { return QMetaObject::invokeMethod(&window(), handler); }

  static QLineEdit* Feed(QWidget* dialog) { return Find<QLineEdit>(dialog, QStringLiteral("txtModifyF")); }
  static QLineEdit* Speed(QWidget* dialog) { return Find<QLineEdit>(dialog, QStringLiteral("txtModifyS")); }
  static void PressOk(QWidget* dialog) { ClickWidget(Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk"))); }
};

// --- The dialog ---------------------------------------------------------------

TEST_F(ModifyCommandTest, LayoutCaptionsAndFrame) {
  Select(OutputList(), {0});
  frmModify* dialog = PressModify();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "Modify");
  EXPECT_FALSE(dialog->windowIcon().isNull());
  // At 15 twips per pixel, 3372 / 15 = 224.8 and 1956 / 15 = 130.4, which round to 225 x 130.
  EXPECT_EQ(dialog->size(), QSize(225, 130));  // 3372 x 1956 twips
  // Equal minimum and maximum sizes mean the dialog cannot be resized.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog->parentWidget(), &window());  // no taskbar button

  // An expected control: object name, caption or initial text, geometry in its parent's
  // coordinates, and the widget it must sit in.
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
      // Everything that is not a label must match its planned geometry exactly.
      EXPECT_EQ(w->geometry(), c.place) << c.name;
    }
    // This parent check is what places the two labels and fields inside the Settings frame rather
    // than directly on the dialog.
    EXPECT_EQ(w->parentWidget(), c.container) << c.name;
    QString caption;
    if (auto* box = qobject_cast<QGroupBox*>(w)) caption = box->title();
    if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
    // For a line edit the caption is its text, so both fields are required to open empty.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) caption = edit->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) caption = button->text();
    EXPECT_EQ(caption, c.caption) << c.name;
  }
  // The captions stand in one column, each clear of its field.
  EXPECT_EQ(Find<QLabel>(dialog, "lblModifyF")->x(), Find<QLabel>(dialog, "lblModifyS")->x());
  EXPECT_LT(Find<QLabel>(dialog, "lblModifyF")->geometry().right(), Feed(dialog)->x());
  EXPECT_LT(Find<QLabel>(dialog, "lblModifyS")->geometry().right(), Speed(dialog)->x());
  // Because OK is the default button, Return pressed in a field presses OK, which the Enter test
  // relies on.
  EXPECT_TRUE(Find<QPushButton>(dialog, "cmdModifyOk")->isDefault());
  // These accessible names are the same words that a refusal message starts with.
  EXPECT_EQ(Feed(dialog)->accessibleName(), "Feedrate");
  EXPECT_EQ(Speed(dialog)->accessibleName(), "Spindle Speed");
}

TEST_F(ModifyCommandTest, FocusStartsInFeedrateAndTabWalksTheFourControls) {
  Select(OutputList(), {0});
  frmModify* dialog = PressModify();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->focusWidget(), Feed(dialog));
  // Each Tab goes from wherever focus is now, so the order wraps: Spindle Speed, OK, Cancel and
  // back to Feedrate.
  for (const char* next : {"txtModifyS", "cmdModifyOk", "cmdModifyCancel", "txtModifyF"}) {
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget()->objectName(), next);
  }
}

TEST_F(ModifyCommandTest, CancelEscapeAndCloseBoxTouchNothing) {
  struct Way { const char* name; std::function<void(frmModify*)> close; };
  // The three ways of leaving are each tried on a fresh opening with typed values that OK would
  // have applied.
  for (const Way& way : {Way{"Cancel", [](frmModify* d) {
                               QTest::mouseClick(Find<QPushButton>(d, "cmdModifyCancel"), Qt::LeftButton);
                             }},
                         Way{"Escape", [](frmModify* d) { QTest::keyClick(Feed(d), Qt::Key_Escape); }},
                         Way{"CloseBox", [](frmModify* d) { d->close(); }}}) {
    SCOPED_TRACE(way.name);
    Select(OutputList(), {0});
    frmModify* dialog = OpenAndType("800", "1500");
    ASSERT_NE(dialog, nullptr);
    // late.ncd is a marker made after the dialog opened; it appears in the list only if the folder
    // was re-read.
    WriteBytes(work() / "late.ncd", "");  // shows only if the list is re-read
    ModalAnswerer answer;
    way.close(dialog);
    EXPECT_EQ(frmModify::Current(), nullptr);
    EXPECT_TRUE(answer.Boxes().empty());
    // The output list was not re-read: it keeps its selection and its entries.
    EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({0}));
    EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "C.ncd"}));
    // The marker is removed so the next way starts clean and the final listing matches the
    // fixture's files.
    std::filesystem::remove(work() / "late.ncd");
  }
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
  // The file names stay exactly as the fixture left them: nothing new appears in the folder and
  // nothing goes away.
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "sub"}));
}

TEST_F(ModifyCommandTest, PressedAgainItKeepsTheFieldsButANewOpeningStartsEmpty) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);

  // A second press while the dialog is open hands back the same object instead of building another
  // one.
  EXPECT_EQ(PressModify(), dialog);
  // The main window has only one frmModify child, which shows that pressing Modify again built no
  // second dialog.
  EXPECT_EQ(window().findChildren<frmModify*>().size(), 1);
  EXPECT_EQ(Feed(dialog)->text(), "800");
  EXPECT_EQ(Speed(dialog)->text(), "1500");

  QTest::keyClick(Speed(dialog), Qt::Key_Escape);
  frmModify* fresh = PressModify();  // even before Qt has deleted the closed one
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Feed(fresh)->text(), "");
  EXPECT_EQ(Speed(fresh)->text(), "");
  EXPECT_EQ(fresh->focusWidget(), Feed(fresh));
}

// Each case sets the two fields, presses OK and expects one warning that names the refused field
// and quotes its text.
TEST_F(ModifyCommandTest, RefusedFieldTextIsNamedAndTheDialogStaysWithWhatWasTyped) {
  struct Case { const char* feed; const char* speed; const char* field; const char* focus; };
  // "8OO" uses the letter O, not zero; when both fields are refused Feedrate is the one named, and
  // an empty Feedrate beside a refused speed is not named.
  for (const Case& c : {Case{"8OO", "", "Feedrate", "txtModifyF"},
                        Case{"8OO", "1500", "Feedrate", "txtModifyF"},
                        Case{"800", "1500 rpm", "Spindle Speed", "txtModifyS"},
                        Case{"", "40000", "Spindle Speed", "txtModifyS"}}) {
    SCOPED_TRACE(std::string(c.feed) + " / " + c.speed);
    Select(OutputList(), {0});
    frmModify* dialog = PressModify();
    ASSERT_NE(dialog, nullptr);
    // The text is set rather than typed so that exactly this text is in place when OK is pressed.
    Feed(dialog)->setText(c.feed);
    Speed(dialog)->setText(c.speed);
    WriteBytes(work() / "late.ncd", "");  // shows only if the list is re-read
    ModalAnswerer answer;

    PressOk(dialog);

    ASSERT_EQ(answer.Boxes().size(), 1u);
    const AnsweredBox& box = answer.Boxes()[0];
    EXPECT_TRUE(box.text.startsWith(QLatin1String(c.field))) << box.text.toStdString();
    // The quoted text is the feed for Feedrate cases and the speed otherwise, e.g. "1500 rpm" in
    // the third case.
    EXPECT_TRUE(box.text.contains(QLatin1String(c.field[0] == 'F' ? c.feed : c.speed))) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(frmModify::Current(), dialog);
    EXPECT_EQ(Feed(dialog)->text(), QLatin1String(c.feed));
    EXPECT_EQ(Speed(dialog)->text(), QLatin1String(c.speed));
    // Focus goes to the field the message named, so the user can correct it right away.
    EXPECT_EQ(dialog->focusWidget()->objectName(), c.focus);
    // Nothing ran: the output list keeps its selection and was not re-read.
    EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({0}));
    EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "C.ncd"}));
    // The dialog is closed so that the next case's PressModify gets a fresh dialog with empty
    // fields.
    dialog->close();
    std::filesystem::remove(work() / "late.ncd");
  }
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "sub"}));
}

// --- OK -------------------------------------------------------------------------

TEST_F(ModifyCommandTest, EnterRewritesTheSelectedProgramsThenReReadsClosesAndReports) {
  Select(OutputList(), {0, 2});  // A.ncd and C.ncd
  const QString count = Panel(1);
  const QString bytes = Panel(2);
  // With rows 0 and 2 selected the panel reads "2 selected files"; it is kept to show that Modify
  // leaves it unchanged.
  ASSERT_EQ(count, QStringLiteral("2 selected files"));
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);
  WriteBytes(work() / "late.ncd", "");  // shows only if the list is re-read
  ModalAnswerer answer;
  bool closedBeforeTheMessage = false;
  QStringList listedBeforeTheMessage;
  // onSeen runs while the box is still on screen, so it captures the state at the moment the
  // report appears: the dialog already closed and the list already re-read.
  answer.onSeen = [&](const AnsweredBox&) {
    closedBeforeTheMessage = frmModify::Current() == nullptr;
    listedBeforeTheMessage = ItemTexts(OutputList());
  };

  // Return in Spindle Speed triggers the default OK button.
  QTest::keyClick(Speed(dialog), Qt::Key_Return);

  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kModified));
  EXPECT_EQ(ReadBytes(work() / "B.ncd"), CrLf(kProgram));
  EXPECT_EQ(ReadBytes(work() / "C.ncd"), CrLf(kModified));
  EXPECT_EQ(ReadBytes(work() / "sub" / "P.ncd"), CrLf(kProgram));
  // Apart from the late.ncd marker no file was added, so the rewrite left no extra files beside
  // the programs.
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "late.ncd", "sub"}));
  ASSERT_EQ(answer.Boxes().size(), 1u) << answer.Texts().join('\n').toStdString();
  const AnsweredBox& report = answer.Boxes()[0];
  EXPECT_EQ(report.text, QStringLiteral("Successfully Modify"));
  EXPECT_EQ(report.title, QStringLiteral("Modify Result"));
  EXPECT_EQ(report.icon, QMessageBox::NoIcon);
  // Only an OK button, and the box belongs to the main window because the dialog has already
  // closed.
  EXPECT_EQ(report.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(report.parent, &window());
  EXPECT_TRUE(closedBeforeTheMessage);
  EXPECT_EQ(listedBeforeTheMessage, QStringList({"A.ncd", "B.ncd", "C.ncd", "late.ncd"}));
  EXPECT_EQ(frmModify::Current(), nullptr);

  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "C.ncd", "late.ncd"}));
  // The re-read list comes back with nothing selected, even though A and C had been selected
  // before.
  EXPECT_TRUE(SelectedRows(OutputList()).empty());
  // Neither the file commands nor the summary change.
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_EQ(Panel(1), count);
  EXPECT_EQ(Panel(2), bytes);
  EXPECT_FALSE(window().IsCommandInProgress());
}

TEST_F(ModifyCommandTest, OkTakesTheOutputFolderAndSelectionAsTheyAreWhenItIsPressed) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "");
  ASSERT_NE(dialog, nullptr);
  // With the dialog open the user goes to another folder and selects there.
  OpenFolder(OutputFolders(), "sub");
  // HeldFolder gives the value OutputFolder is compared with, here sub after the folder change.
  ASSERT_EQ(window().OutputFolder(), HeldFolder(work() / "sub"));
  Select(OutputList(), {1});  // Q.ncd
  // Pressed again, Modify brings the same dialog with what was typed.
  ASSERT_EQ(PressModify(), dialog);
  EXPECT_EQ(Feed(dialog)->text(), QStringLiteral("800"));
  ModalAnswerer answer;

  PressOk(dialog);

  // Speed was left empty, so only the F word on index 1 changes and G97 S1000 stays.
  Names feedOnly = kProgram;
  feedOnly[1] = "X10. Y20. F800";
  EXPECT_EQ(ReadBytes(work() / "sub" / "Q.ncd"), CrLf(feedOnly));
  EXPECT_EQ(ReadBytes(work() / "sub" / "P.ncd"), CrLf(kProgram));
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
  EXPECT_EQ(answer.Texts(), QStringList({"Successfully Modify"}));
}

TEST_F(ModifyCommandTest, NothingSelectedAnyMoreStillReReadsClosesAndReportsSuccess) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "");
  ASSERT_NE(dialog, nullptr);
  // Ctrl-click on the selected row deselects it, so OK finds no program to rewrite.
  ClickRow(OutputList(), 0, Qt::ControlModifier);  // the user drops the selection meanwhile
  ASSERT_TRUE(SelectedRows(OutputList()).empty());
  WriteBytes(work() / "late.ncd", "");
  ModalAnswerer answer;

  PressOk(dialog);

  EXPECT_EQ(answer.Texts(), QStringList({"Successfully Modify"}));
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "C.ncd", "late.ncd"}));
  EXPECT_EQ(frmModify::Current(), nullptr);
  // With no selection the run rewrites nothing, yet it still reports success, closes and re-reads.
  for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) EXPECT_EQ(ReadBytes(work() / name), CrLf(kProgram)) << name;
}

TEST_F(ModifyCommandTest, AProgramThatCannotBeRewrittenIsNamedInsteadOfSuccessAndNothingIsReplaced) {
  Select(OutputList(), {0, 1});  // A.ncd and B.ncd
  frmModify* dialog = OpenAndType("800", "");
  ASSERT_NE(dialog, nullptr);
  // B.ncd becomes a folder, not a program at all, before OK is pressed.
  std::filesystem::remove(work() / "B.ncd");
  // B.ncd is now a directory with the same name, so rewriting it fails while the name still
  // exists.
  std::filesystem::create_directory(work() / "B.ncd");
  ModalAnswerer answer;

  PressOk(dialog);

  ASSERT_EQ(answer.Boxes().size(), 1u);
  const AnsweredBox& report = answer.Boxes()[0];
  EXPECT_EQ(report.title, QStringLiteral("Modify Result"));
  EXPECT_NE(report.text, QStringLiteral("Successfully Modify"));
  EXPECT_TRUE(report.text.contains(QStringLiteral("B.ncd"))) << report.text.toStdString();
  EXPECT_EQ(report.icon, QMessageBox::Warning);
  EXPECT_EQ(report.parent, &window());
  // A.ncd is unchanged as well, so one failing program means no program in the run is replaced.
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "sub"}));
  // The re-read list drops B.ncd because it is now a directory, although FileNames above still
  // shows its name.
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "C.ncd"}));  // re-read: B.ncd is a folder now
  EXPECT_EQ(frmModify::Current(), nullptr);
}

#ifndef _WIN32  // flock fails only through the POSIX test shim; folder_lock_test has Windows' own case
TEST_F(ModifyCommandTest, AFolderThatCannotBeLockedIsWarnedOfInTheClosingMessage) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);
  ModalAnswerer answer;
  // While share is alive flock fails with ENOLCK, whose message text, "No locks available", is
  // quoted in the report.
  const FlockFailure share(ENOLCK);  // a network share without locks

  PressOk(dialog);

  ASSERT_EQ(answer.Boxes().size(), 1u);
  const AnsweredBox& report = answer.Boxes()[0];
  EXPECT_EQ(report.text.toStdString(),
            "Successfully Modify\n\nWarning: the folder \"" + work().string() +
                "\" could not be locked (No locks available); its programs were replaced without the lock, so a "
                "Convert or Modify writing there at the same time may have lost its work or this one's");
  EXPECT_EQ(report.icon, QMessageBox::Warning);
  // Without the lock the programs are still rewritten; only the icon and the appended warning
  // differ from a clean run.
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kModified));
}
#endif

TEST_F(ModifyCommandTest, ModifyCountsAsACommandInProgressAndWaitsForOneThatRuns) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);
  // The answerer replies OK, so any question the Delete handler asked would be answered and Delete
  // would go ahead.
  ModalAnswerer answer(QMessageBox::Ok);

  // OK while another command runs: nothing is read or written, the dialog stays.
  {
    // This scope holds the window's command slot until the block ends, so the OK pressed inside it
    // finds another command still running.
    const CommandScope running = window().BeginCommand();
    ASSERT_TRUE(running.Started());
    PressOk(dialog);
  }
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Another command is still running. No program was changed; "
                                                   "press OK again once it has finished."));
  EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Modify"));
  EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::Information);
  // The notice belongs to the dialog, which stays open with what was typed.
  EXPECT_EQ(answer.Boxes()[0].parent, dialog);
  EXPECT_EQ(frmModify::Current(), dialog);
  EXPECT_EQ(Feed(dialog)->text(), QStringLiteral("800"));
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));

  // While Modify replaces programs it lets events run; Delete, reached then,
  // must not start (the answerer would answer its question with OK), and the
  // dialog cannot be closed.
  QPushButton* ok = Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk"));
  // Each flag starts at the opposite of its expected value, so the checks pass only if the timer
  // really set them.
  bool seen = false, inProgress = false, deleteEnabled = true, invoked = false, closed = true;
  QTimer watch;
  // A zero-interval timer fires whenever events are handled, including the event runs that Modify
  // lets through while it works.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // A disabled OK button is the sign that the command is running; the checks run once only.
    if (seen || ok == nullptr || ok->isEnabled()) return;  // not inside the command yet
    seen = true;
    inProgress = window().IsCommandInProgress();
    deleteEnabled = Button("cmdDelete")->isEnabled();
    invoked = Invoke("cmdDelete_Click");
    // QWidget::close returns false when the close is refused.
    closed = dialog->close();
  });
  watch.start();
  PressOk(dialog);
  watch.stop();

  ASSERT_TRUE(seen);
  EXPECT_TRUE(inProgress);
  EXPECT_FALSE(deleteEnabled);
  // invoked only says that the slot was called; Delete not starting shows up in the box count
  // further on.
  EXPECT_TRUE(invoked);
  EXPECT_FALSE(closed);
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kModified));
  // mid(1) skips the earlier "Another command" notice; exactly one box after it means the Delete
  // handler showed no question of its own.
  EXPECT_EQ(answer.Texts().mid(1), QStringList({"Successfully Modify"}));
  EXPECT_FALSE(window().IsCommandInProgress());
  EXPECT_EQ(Commands(), kOutputSelection);
}

}  // namespace
}  // namespace trelvane::test_support

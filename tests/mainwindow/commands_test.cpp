// The commands that open the secondary windows or delete converted
// programs, run from the main window's own controls: the template viewer,
// the input and output viewer, Delete, Help > Contents and About. Modify has
// its own file, frm_modify_test.cpp.

#include <QAction>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mainwindow/command_scope.h"
#include "mainwindow/frm_modify.h"
#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/frm_about.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"
#include "viewers/help_contents.h"
#include "viewers/program_view.h"

namespace trelvane::test_support {
namespace {

using Names = std::vector<std::string>;

// Fixture for the main window's command tests; it adds teardown that closes the two owner-less
// viewers, plus short lookups for menu actions and for a viewer's program boxes by object name.
class CommandsTest : public FrmPostTest {
 protected:
  void TearDown() override {
    // The two viewers have no owner window: close them so the next test
    // opens its own.
    if (QWidget* viewer = frmFormatView::Current()) viewer->close();
    if (QWidget* viewer = frmView::Current()) viewer->close();
    // Pending deferred deletions are delivered before the base teardown runs, so no widget from
    // this test is still waiting to be destroyed when the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FrmPostTest::TearDown();
  }

  // Looks the action up by object name through the fixture's Control lookup, for menu items that
  // have no button.
  QAction* Menu(const char* name) { return Control<QAction>(name); }

  // Runs a handler directly, as a command that let events run could.
  bool Invoke(const char* handler) { return QMetaObject::invokeMethod(&window(), handler); }

  // The box is found by object name within the given window, so the same helper reads the template
  // viewer's boxes and the input and output viewer's boxes.
  static QString Text(QWidget* window, const char* box) {
    return Find<ProgramView>(window, QLatin1String(box))->Text();
  }
};

// --- Template viewer --------------------------------------------------------

TEST_F(CommandsTest, FormatViewShowsTheChosenFormatsTemplatesAndStaysASnapshot) {
  // The second line ends in two spaces, and the check at the first header comparison shows that
  // the viewer keeps them.
  WriteLines(app() / "fanuc.h", {"%", "== marker lines below are filled in  ", "G43 Z H01"});
  WriteLines(app() / "fanuc.f", {"M30", "%"});
  WriteLines(app() / "siemens.h", {"M10"});
  WriteLines(app() / "siemens.f", {"M30"});
  // An empty program gives the output list one row to select, so the test can show that the viewer
  // leaves that selection alone.
  WriteBytes(work() / "A.ncd", "");
  Open();
  ClickWidget(Option("optFanuc"));
  Select(OutputList(), {0});
  // Records every message box that appears; the end of the test requires that none did.
  ModalAnswerer answer;

  ClickWidget(Button("cmdFormat"));
  frmFormatView* viewer = frmFormatView::Current();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Find<QGroupBox>(viewer, "fraFormat")->title(), QStringLiteral("Fanuc Format"));
  // Each file line comes back followed by "\n", including the last, so three lines give three line
  // ends.
  EXPECT_EQ(Text(viewer, "txtHeader"), QStringLiteral("%\n== marker lines below are filled in  \nG43 Z H01\n"));
  EXPECT_EQ(Text(viewer, "txtFooter"), QStringLiteral("M30\n%\n"));
  // The viewer changes nothing in the window.
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({0}));
  EXPECT_EQ(Panel(1), QStringLiteral("1 selected file"));

  // The template edited and another format chosen, pressed again: the same
  // viewer, as it was.
  WriteLines(app() / "fanuc.h", {"%", "edited"});
  ClickWidget(Option("optSiemens"));
  ClickWidget(Button("cmdFormat"));
  EXPECT_EQ(frmFormatView::Current(), viewer);
  EXPECT_EQ(OpenWindowsNamed(QStringLiteral("frmFormatView")), 1);
  EXPECT_EQ(Find<QGroupBox>(viewer, "fraFormat")->title(), QStringLiteral("Fanuc Format"));
  EXPECT_EQ(Text(viewer, "txtHeader"), QStringLiteral("%\n== marker lines below are filled in  \nG43 Z H01\n"));

  // Closed and opened again, it shows the format chosen now, read afresh.
  viewer->close();
  // Once closed, a press builds a new viewer from the format chosen now, here Siemens, whose
  // one-line header becomes "M10\n".
  ClickWidget(Button("cmdFormat"));
  ASSERT_NE(frmFormatView::Current(), nullptr);
  EXPECT_EQ(Find<QGroupBox>(frmFormatView::Current(), "fraFormat")->title(), QStringLiteral("Siemens Format"));
  EXPECT_EQ(Text(frmFormatView::Current(), "txtHeader"), QStringLiteral("M10\n"));
  // Choosing Fanuc again and reopening shows the rewritten fanuc.h, so the template is read from
  // disk at each opening rather than kept from the first one.
  ClickWidget(Option("optFanuc"));
  frmFormatView::Current()->close();
  ClickWidget(Button("cmdFormat"));
  ASSERT_NE(frmFormatView::Current(), nullptr);
  EXPECT_EQ(Text(frmFormatView::Current(), "txtHeader"), QStringLiteral("%\nedited\n"));
  EXPECT_TRUE(answer.Boxes().empty()) << answer.Texts().join('\n').toStdString();
}

// --- Input and output viewer --------------------------------------------------

TEST_F(CommandsTest, ViewShowsTheSelectedProgramUnderItsInputThenResetsTheWindow) {
  WriteLines(work() / "A.tap", {"%", "G0 G90 Z50."});
  // The trailing empty element and the two trailing spaces show that the viewer keeps blank lines
  // and trailing blanks exactly.
  WriteLines(work() / "B.tap", {"%", "( B )", "G1 X10. F100  ", ""});
  WriteLines(work() / "A.ncd", {"O0001( A.ncd )"});
  // CRLF line ends and no final line end; the viewer shows LF ends and adds the missing one, as
  // the txtViewOut check expects.
  WriteBytes(work() / "B.ncd", "O0001( B.ncd )\r\n== kept\r\nG1 X10. Y20. F100");  // no line end at the end
  Open();
  ClickWidget(Option("optMitsubishi"));
  // Row 1 is B.ncd, so the viewer is expected to pair it with B.tap.
  Select(OutputList(), {1});
  ASSERT_EQ(Commands(), kOutputSelection);
  // Files that appear on disk now show only in a list that is re-read.
  WriteBytes(work() / "late.tap", "");
  // These are written after Open, so they show only because the reset after viewing re-reads both
  // lists.
  WriteBytes(work() / "late.ncd", "");
  ModalAnswerer answer;

  QPushButton* view = Button("cmdView");
  EXPECT_TRUE(view->isHidden());  // no user can press it; the command is reached from code
  // click() emits clicked even while the button is hidden, which is how the command is reached
  // here.
  view->click();

  frmView* viewer = frmView::Current();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("View"));
  EXPECT_EQ(Find<QLabel>(viewer, "lblViewIn")->text(), QStringLiteral("Input File:"));
  EXPECT_EQ(Find<QLabel>(viewer, "lblViewOut")->text(), QStringLiteral("Output File:"));
  EXPECT_EQ(Find<QGroupBox>(viewer, "Frame1")->title(), QString());
  // Line for line as on disk, read-only.
  EXPECT_EQ(Text(viewer, "txtViewIn"), QStringLiteral("%\n( B )\nG1 X10. F100  \n\n"));
  EXPECT_EQ(Text(viewer, "txtViewOut"), QStringLiteral("O0001( B.ncd )\n== kept\nG1 X10. Y20. F100\n"));
  // Typed keys leave the text as it was, which shows that the box is read-only.
  QTest::keyClicks(Find<ProgramView>(viewer, "txtViewOut"), "X");
  EXPECT_EQ(Text(viewer, "txtViewOut"), QStringLiteral("O0001( B.ncd )\n== kept\nG1 X10. Y20. F100\n"));
  // After viewing, the file commands and summary panels are cleared and both lists are re-read
  // without a selection, while the chosen format stays Mitsubishi.
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"A.tap", "B.tap", "late.tap"}));
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "late.ncd"}));
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  EXPECT_TRUE(SelectedRows(OutputList()).empty());
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_TRUE(Panel(2).isEmpty());
  EXPECT_EQ(window().ChosenFormat(), ControllerFormat::Mitsubishi);
  EXPECT_TRUE(answer.Boxes().empty()) << answer.Texts().join('\n').toStdString();

  // Again with another program: the same viewer, both texts replaced.
  Select(OutputList(), {0});
  // After the re-read, row 0 is still A.ncd because the late files sort after it.
  view->click();
  // A second view reuses the open viewer and replaces both texts instead of opening another
  // window.
  EXPECT_EQ(frmView::Current(), viewer);
  EXPECT_EQ(OpenWindowsNamed(QStringLiteral("frmView")), 1);
  EXPECT_EQ(Text(viewer, "txtViewIn"), QStringLiteral("%\nG0 G90 Z50.\n"));
  EXPECT_EQ(Text(viewer, "txtViewOut"), QStringLiteral("O0001( A.ncd )\n"));
}

// --- Delete -------------------------------------------------------------------

class DeleteCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Each file holds its own name; the lists then show A.ncd, B.ncd and C.ncd as programs and
    // A.tap as the only input, and notes.txt appears in neither.
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd", "notes.txt", "A.tap"}) WriteLines(work() / name, {name});
    Open();
  }
};

// The question has OK and Cancel, and Cancel is the default: Enter alone,
// Escape and Cancel all keep the files.
TEST_F(DeleteCommandTest, EitherAnswerEndsWithTheWindowClearedAndTheOutputListReRead) {
  // Every file stays, including the two late files that each case writes after selecting.
  const Names kept = {"A.ncd", "B.ncd", "C.ncd", "notes.txt", "A.tap", "late.ncd", "late.tap"};
  struct Case {
    const char* name;
    QMessageBox::StandardButton button;
    // Qt::Key(0) converts to false, so the case is answered by clicking its button; any other key
    // is sent to the box.
    Qt::Key key;  // sent to the box instead of a click when set
    Names files;
  };
  for (const Case& c : {Case{"Ok", QMessageBox::Ok, Qt::Key(0), {"B.ncd", "notes.txt", "A.tap", "late.ncd", "late.tap"}},
                        Case{"Cancel", QMessageBox::Cancel, Qt::Key(0), kept},
                        Case{"EnterAlone", QMessageBox::NoButton, Qt::Key_Return, kept},
                        Case{"Escape", QMessageBox::NoButton, Qt::Key_Escape, kept}}) {
    SCOPED_TRACE(c.name);
    // Each case restores the three programs and removes the late files, then Refresh re-reads the
    // list so rows 0 and 2 are again A.ncd and C.ncd.
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteLines(work() / name, {name});
    std::filesystem::remove(work() / "late.ncd");
    std::filesystem::remove(work() / "late.tap");
    ClickWidget(Button("cmdRefresh"));
    Select(OutputList(), {0, 2});  // A.ncd and C.ncd
    ASSERT_EQ(Panel(1), QStringLiteral("2 selected files"));
    // Written after the selection, these show which lists the command re-reads: late.ncd appears
    // in the output list afterwards, but late.tap never reaches the input list.
    WriteBytes(work() / "late.ncd", "");
    WriteBytes(work() / "late.tap", "");
    std::unique_ptr<ModalAnswerer> answer =
        c.key ? std::make_unique<ModalAnswerer>(c.key) : std::make_unique<ModalAnswerer>(c.button);

    ClickWidget(Button("cmdDelete"));

    // Only the confirmation appears: after Ok both deletions succeed, so no report follows.
    ASSERT_EQ(answer->Boxes().size(), 1u) << answer->Texts().join('\n').toStdString();
    const AnsweredBox& question = answer->Boxes()[0];
    EXPECT_EQ(question.text, QStringLiteral("Are you sure you want to Delete?"));
    EXPECT_EQ(question.title, QStringLiteral("Confirm"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Cancel}));
    EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(question.parent, &window());
    Names expected = c.files;
    // Sorted so that it can be compared with the names FileNames reads from the folder.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(work()), expected);

    EXPECT_EQ(Commands(), kCleared);
    EXPECT_TRUE(Panel(1).isEmpty());
    EXPECT_TRUE(Panel(2).isEmpty());
    QStringList programs;
    for (const std::string& name : expected) {
      // Keeps names longer than four characters that end in ".ncd"; in the Ok case this gives
      // B.ncd and late.ncd.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ncd") == 0) programs << QString::fromStdString(name);
    }
    EXPECT_EQ(ItemTexts(OutputList()), programs);
    EXPECT_TRUE(SelectedRows(OutputList()).empty());
    // Delete leaves the input side alone: it is not re-read.
    EXPECT_EQ(ItemTexts(InputList()), QStringList({"A.tap"}));
  }
}

TEST_F(DeleteCommandTest, AProgramThatCannotBeDeletedIsNamedWithItsReasonAfterTheOthersGo) {
  Select(OutputList(), {0, 1});  // A.ncd and B.ncd
  // Another program removes A.ncd after the list was read.
  std::filesystem::remove(work() / "A.ncd");
  // Ok answers both boxes, the confirmation and the failure report.
  ModalAnswerer answer(QMessageBox::Ok);

  ClickWidget(Button("cmdDelete"));

  ASSERT_EQ(answer.Boxes().size(), 2u) << answer.Texts().join('\n').toStdString();
  const AnsweredBox& report = answer.Boxes()[1];
  EXPECT_EQ(report.title, QStringLiteral("Delete"));
  EXPECT_EQ(report.icon, QMessageBox::Warning);
  // The report names the missing program and the system's text for "no such file", decoded in the
  // local 8-bit encoding.
  EXPECT_TRUE(report.text.contains(QStringLiteral("A.ncd"))) << report.text.toStdString();
  EXPECT_TRUE(report.text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << report.text.toStdString();
  EXPECT_FALSE(report.text.contains(QStringLiteral("B.ncd"))) << report.text.toStdString();
  // B.ncd is gone even though A.ncd failed, so one failure does not stop the remaining deletions.
  EXPECT_EQ(FileNames(work()), Names({"A.tap", "C.ncd", "notes.txt"}));
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"C.ncd"}));
}

TEST_F(DeleteCommandTest, DeleteAndModifyDoNotStartWhileAnotherCommandRuns) {
  Select(OutputList(), {0});
  ModalAnswerer answer(QMessageBox::Ok);
  {
    // As a conversion run holds while it lets events run.
    const CommandScope running = window().BeginCommand();
    ASSERT_TRUE(running.Started());
    // Besides the disabled button, each handler must refuse on its own, because a direct call
    // skips the button.
    EXPECT_FALSE(Button("cmdDelete")->isEnabled());
    // invokeMethod returns true only when a slot of that name exists and was called, so these
    // asserts also confirm the handler names.
    ASSERT_TRUE(Invoke("cmdDelete_Click"));
    ASSERT_TRUE(Invoke("cmdModify_Click"));
    EXPECT_TRUE(answer.Boxes().empty()) << answer.Texts().join('\n').toStdString();
    EXPECT_EQ(frmModify::Current(), nullptr);
    EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "notes.txt"}));
  }

  // Once it has ended both run again.
  ASSERT_TRUE(Invoke("cmdModify_Click"));
  EXPECT_NE(frmModify::Current(), nullptr);
  ASSERT_TRUE(Invoke("cmdDelete_Click"));
  EXPECT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(FileNames(work()), Names({"A.tap", "B.ncd", "C.ncd", "notes.txt"}));
}

// --- Help menu ------------------------------------------------------------------

TEST_F(CommandsTest, AboutChosenTwiceGivesOneBoxBroughtToTheFront) {
  Open();
  Menu("mnuItemAbout")->trigger();
  frmAbout* about = frmAbout::Current();
  ASSERT_NE(about, nullptr);
  // The About box is a non-modal child of the main window.
  EXPECT_EQ(about->parentWidget(), &window());
  EXPECT_FALSE(about->isModal());

  // Minimizing it and then choosing About again must bring the same box back restored, with no
  // second window and no second child.
  about->showMinimized();
  Menu("mnuItemAbout")->trigger();
  EXPECT_EQ(frmAbout::Current(), about);
  EXPECT_FALSE(about->isMinimized());
  EXPECT_EQ(OpenWindowsNamed(QStringLiteral("frmAbout")), 1);
  EXPECT_EQ(window().findChildren<frmAbout*>().size(), 1);
}

TEST_F(CommandsTest, ContentsStartsTheHelpViewerOnTheRecordedHelpFileEachTime) {
  Open();
  const std::filesystem::path helpFile = app() / "help.hlp";
  // The window records the help file in the application folder.
  EXPECT_EQ(window().HelpFile(), helpFile);

  std::vector<std::pair<QString, QStringList>> started;
  HelpLauncher launcher;
  // The fake launcher records each start and reports success, so nothing is really started.
  launcher.startProgram = [&](const QString& program, const QStringList& arguments) {
    started.emplace_back(program, arguments);
    return true;
  };
  // Reaching this fallback fails the test, because the start above always succeeds.
  launcher.openUrl = [](const QUrl&) {
    ADD_FAILURE() << "the user's guide is only for when the help viewer cannot start";
    return false;
  };
  window().SetHelpLauncher(launcher);
  ModalAnswerer answer;

  Menu("mnuItemContent")->trigger();
  Menu("mnuItemContent")->trigger();

  // Each choice starts winhelp.exe with the help file's path as its only argument, so two choices
  // give two identical starts.
  const std::pair<QString, QStringList> expected{QStringLiteral("winhelp.exe"),
                                                 QStringList{QString::fromStdString(helpFile.string())}};
  EXPECT_EQ(started, (std::vector<std::pair<QString, QStringList>>{expected, expected}));
  // A successful start shows no message box.
  EXPECT_TRUE(answer.Boxes().empty());
}

}  // namespace
}  // namespace trelvane::test_support

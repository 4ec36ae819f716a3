// The commands that open the secondary windows or work on the converted
// programs, run from the main window's own controls: the template viewer,
// the input and output viewer, Delete, Modify, Help > Contents and About.

#include <QAction>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/frm_about.h"
#include "viewers/frm_format_view.h"
#include "mainwindow/frm_modify.h"
#include "viewers/frm_view.h"
#include "viewers/help_contents.h"

namespace trelvane::test_support {
namespace {

using Names = std::vector<std::string>;

class CommandsTest : public FrmPostTest {
 protected:
  void TearDown() override {
    // The two viewers have no owner window: close them so the next test
    // opens its own.
    if (QWidget* viewer = frmFormatView::Current()) viewer->close();
    if (QWidget* viewer = frmView::Current()) viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FrmPostTest::TearDown();
  }

  QAction* Menu(const char* name) { return Control<QAction>(name); }

  // Runs a handler directly, as a command that let events run could.
  bool Invoke(const char* handler) { return QMetaObject::invokeMethod(&window(), handler); }

  static QString Text(QWidget* window, const char* box) {
    return Find<QPlainTextEdit>(window, QLatin1String(box))->toPlainText();
  }
};

// --- Template viewer --------------------------------------------------------

TEST_F(CommandsTest, FormatViewShowsTheChosenFormatsTemplatesAndStaysASnapshot) {
  WriteLines(app() / "fanuc.h", {"%", "== marker lines below are filled in  ", "G43 Z H01"});
  WriteLines(app() / "fanuc.f", {"M30", "%"});
  WriteLines(app() / "siemens.h", {"M10"});
  WriteLines(app() / "siemens.f", {"M30"});
  WriteBytes(work() / "A.ncd", "");
  Open();
  ClickWidget(Option("optFanuc"));
  Select(OutputList(), {0});
  ModalAnswerer answer;

  ClickWidget(Button("cmdFormat"));
  frmFormatView* viewer = frmFormatView::Current();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Find<QGroupBox>(viewer, "fraFormat")->title(), QStringLiteral("Fanuc Format"));
  EXPECT_EQ(Text(viewer, "txtHeader"), QStringLiteral("%\n== marker lines below are filled in  \nG43 Z H01\n"));
  EXPECT_EQ(Text(viewer, "txtFooter"), QStringLiteral("M30\n%\n"));
  // The viewer changes nothing in the window.
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({0}));
  EXPECT_EQ(Panel(1), QStringLiteral("1 selected file"));

  // Pressed again with another format: the same viewer, as it was.
  ClickWidget(Option("optSiemens"));
  ClickWidget(Button("cmdFormat"));
  EXPECT_EQ(frmFormatView::Current(), viewer);
  EXPECT_EQ(Find<QGroupBox>(viewer, "fraFormat")->title(), QStringLiteral("Fanuc Format"));

  // Closed and opened again, it shows the format chosen now.
  viewer->close();
  ClickWidget(Button("cmdFormat"));
  ASSERT_NE(frmFormatView::Current(), nullptr);
  EXPECT_EQ(Find<QGroupBox>(frmFormatView::Current(), "fraFormat")->title(), QStringLiteral("Siemens Format"));
  EXPECT_EQ(Text(frmFormatView::Current(), "txtHeader"), QStringLiteral("M10\n"));
  EXPECT_TRUE(answer.Boxes().empty()) << answer.Texts().join('\n').toStdString();
}

// --- Input and output viewer --------------------------------------------------

TEST_F(CommandsTest, ViewShowsTheSelectedProgramUnderItsInputThenResetsTheWindow) {
  WriteLines(work() / "A.tap", {"%", "G0 G90 Z50."});
  WriteLines(work() / "B.tap", {"%", "( B )", "G1 X10. F100  "});
  WriteLines(work() / "A.ncd", {"O0001( A.ncd )"});
  WriteLines(work() / "B.ncd", {"O0001( B.ncd )", "== kept"});
  Open();
  ClickWidget(Option("optMitsubishi"));
  Select(OutputList(), {1});
  ASSERT_EQ(Commands(), kOutputSelection);
  // Files that appear on disk now show only in a list that is re-read.
  WriteBytes(work() / "late.tap", "");
  WriteBytes(work() / "late.ncd", "");
  ModalAnswerer answer;

  QPushButton* view = Button("cmdView");
  EXPECT_TRUE(view->isHidden());  // no user can press it; the command is reached from code
  view->click();

  frmView* viewer = frmView::Current();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Text(viewer, "txtViewIn"), QStringLiteral("%\n( B )\nG1 X10. F100  \n"));
  EXPECT_EQ(Text(viewer, "txtViewOut"), QStringLiteral("O0001( B.ncd )\n== kept\n"));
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
  view->click();
  EXPECT_EQ(frmView::Current(), viewer);
  EXPECT_EQ(Text(viewer, "txtViewIn"), QStringLiteral("%\nG0 G90 Z50.\n"));
  EXPECT_EQ(Text(viewer, "txtViewOut"), QStringLiteral("O0001( A.ncd )\n"));
}

// --- Delete -------------------------------------------------------------------

class DeleteCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd", "notes.txt", "A.tap"}) WriteLines(work() / name, {name});
    Open();
  }
};

// The question has OK and Cancel, and Cancel is the default: Enter alone,
// Escape and Cancel all keep the files.
TEST_F(DeleteCommandTest, EitherAnswerEndsWithTheWindowClearedAndTheOutputListReRead) {
  const Names kept = {"A.ncd", "B.ncd", "C.ncd", "notes.txt", "A.tap", "late.ncd", "late.tap"};
  struct Case {
    const char* name;
    QMessageBox::StandardButton button;
    Qt::Key key;  // sent to the box instead of a click when set
    Names files;
  };
  for (const Case& c : {Case{"Ok", QMessageBox::Ok, Qt::Key(0), {"B.ncd", "notes.txt", "A.tap", "late.ncd", "late.tap"}},
                        Case{"Cancel", QMessageBox::Cancel, Qt::Key(0), kept},
                        Case{"EnterAlone", QMessageBox::NoButton, Qt::Key_Return, kept},
                        Case{"Escape", QMessageBox::NoButton, Qt::Key_Escape, kept}}) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteLines(work() / name, {name});
    std::filesystem::remove(work() / "late.ncd");
    std::filesystem::remove(work() / "late.tap");
    ClickWidget(Button("cmdRefresh"));
    Select(OutputList(), {0, 2});  // A.ncd and C.ncd
    ASSERT_EQ(Panel(1), QStringLiteral("2 selected files"));
    WriteBytes(work() / "late.ncd", "");
    WriteBytes(work() / "late.tap", "");
    std::unique_ptr<ModalAnswerer> answer =
        c.key ? std::make_unique<ModalAnswerer>(c.key) : std::make_unique<ModalAnswerer>(c.button);

    ClickWidget(Button("cmdDelete"));

    ASSERT_EQ(answer->Boxes().size(), 1u) << answer->Texts().join('\n').toStdString();
    const AnsweredBox& question = answer->Boxes()[0];
    EXPECT_EQ(question.text, QStringLiteral("Are you sure you want to Delete?"));
    EXPECT_EQ(question.title, QStringLiteral("Confirm"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Cancel}));
    EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(question.parent, &window());
    Names expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(work()), expected);

    EXPECT_EQ(Commands(), kCleared);
    EXPECT_TRUE(Panel(1).isEmpty());
    EXPECT_TRUE(Panel(2).isEmpty());
    QStringList programs;
    for (const std::string& name : expected) {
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
  ModalAnswerer answer(QMessageBox::Ok);

  ClickWidget(Button("cmdDelete"));

  ASSERT_EQ(answer.Boxes().size(), 2u) << answer.Texts().join('\n').toStdString();
  const AnsweredBox& report = answer.Boxes()[1];
  EXPECT_EQ(report.title, QStringLiteral("Delete"));
  EXPECT_EQ(report.icon, QMessageBox::Warning);
  EXPECT_TRUE(report.text.contains(QStringLiteral("A.ncd"))) << report.text.toStdString();
  EXPECT_TRUE(report.text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << report.text.toStdString();
  EXPECT_FALSE(report.text.contains(QStringLiteral("B.ncd"))) << report.text.toStdString();
  EXPECT_EQ(FileNames(work()), Names({"A.tap", "C.ncd", "notes.txt"}));
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"C.ncd"}));
}

TEST_F(DeleteCommandTest, DeleteAndModifyDoNotStartWhileAnotherCommandRuns) {
  Select(OutputList(), {0});
  ModalAnswerer answer(QMessageBox::Ok);
  window().BeginCommand();  // as a conversion run does while it lets events run
  EXPECT_FALSE(Button("cmdDelete")->isEnabled());
  ASSERT_TRUE(Invoke("cmdDelete_Click"));
  ASSERT_TRUE(Invoke("cmdModify_Click"));
  EXPECT_TRUE(answer.Boxes().empty()) << answer.Texts().join('\n').toStdString();
  EXPECT_EQ(frmModify::Current(), nullptr);
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "notes.txt"}));

  // Once it has ended both run again.
  window().EndCommand();
  ASSERT_TRUE(Invoke("cmdModify_Click"));
  EXPECT_NE(frmModify::Current(), nullptr);
  ASSERT_TRUE(Invoke("cmdDelete_Click"));
  EXPECT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(FileNames(work()), Names({"A.tap", "B.ncd", "C.ncd", "notes.txt"}));
}

// --- Modify -------------------------------------------------------------------

const Names kProgram = {"G0 G90 Z50.", "X10. Y20. F100", "G1 X10. F100", "G97 S1000 M3", "M03S1000"};
const Names kModified = {"G0 G90 Z50.", "X10. Y20. F800", "G1 X10. F100", "G97 S1500 M3", "M03S1000"};

class ModifyCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    std::filesystem::create_directories(work() / "sub");
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteLines(work() / name, kProgram);
    for (const char* name : {"P.ncd", "Q.ncd"}) WriteLines(work() / "sub" / name, kProgram);
    WriteLines(work() / "A.tap", {"%"});
    Open();
  }

  // Presses Modify and types into the dialog's fields as a user does.
  frmModify* OpenAndType(const char* feed, const char* speed) {
    ClickWidget(Button("cmdModify"));
    frmModify* dialog = frmModify::Current();
    if (dialog == nullptr) {
      ADD_FAILURE() << "Modify opened no dialog";
      return nullptr;
    }
    QTest::keyClicks(Field(dialog, "txtModifyF"), QLatin1String(feed));
    QTest::keyClick(Field(dialog, "txtModifyF"), Qt::Key_Tab);
    QTest::keyClicks(Field(dialog, "txtModifyS"), QLatin1String(speed));
    return dialog;
  }

  static QLineEdit* Field(QWidget* dialog, const char* name) { return Find<QLineEdit>(dialog, QLatin1String(name)); }
  static void PressOk(QWidget* dialog) { ClickWidget(Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk"))); }
};

TEST_F(ModifyCommandTest, OkRewritesTheSelectedProgramsReportsAndLeavesTheWindowsStateAlone) {
  Select(OutputList(), {0, 2});  // A.ncd and C.ncd
  const QString count = Panel(1);
  const QString bytes = Panel(2);
  ASSERT_EQ(count, QStringLiteral("2 selected files"));
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &window());
  EXPECT_FALSE(dialog->isModal());
  WriteBytes(work() / "late.ncd", "");  // shows only if the list is re-read
  ModalAnswerer answer;

  PressOk(dialog);

  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kModified));
  EXPECT_EQ(ReadBytes(work() / "B.ncd"), CrLf(kProgram));
  EXPECT_EQ(ReadBytes(work() / "C.ncd"), CrLf(kModified));
  EXPECT_EQ(ReadBytes(work() / "sub" / "P.ncd"), CrLf(kProgram));
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "late.ncd", "sub"}));
  ASSERT_EQ(answer.Boxes().size(), 1u) << answer.Texts().join('\n').toStdString();
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Successfully Modify"));
  EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Modify Result"));
  EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(frmModify::Current(), nullptr);

  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"A.ncd", "B.ncd", "C.ncd", "late.ncd"}));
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
  ASSERT_EQ(window().OutputFolder(), QString::fromStdString((work() / "sub").string()));
  Select(OutputList(), {1});  // Q.ncd
  // Pressed again, Modify brings the same dialog with what was typed.
  ClickWidget(Button("cmdModify"));
  ASSERT_EQ(frmModify::Current(), dialog);
  EXPECT_EQ(Field(dialog, "txtModifyF")->text(), QStringLiteral("800"));
  ModalAnswerer answer;

  PressOk(dialog);

  Names feedOnly = kProgram;
  feedOnly[1] = "X10. Y20. F800";
  EXPECT_EQ(ReadBytes(work() / "sub" / "Q.ncd"), CrLf(feedOnly));
  EXPECT_EQ(ReadBytes(work() / "sub" / "P.ncd"), CrLf(kProgram));
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
  EXPECT_EQ(answer.Texts(), QStringList({"Successfully Modify"}));
}

TEST_F(ModifyCommandTest, RefusedFieldTextIsNamedAndTheDialogStaysWithIt) {
  struct Case {
    const char* feed;
    const char* speed;
    const char* field;
  };
  for (const Case& c : {Case{"8OO", "1500", "Feedrate"}, Case{"800", "1500 rpm", "Spindle Speed"}}) {
    SCOPED_TRACE(c.field);
    Select(OutputList(), {0});
    frmModify* dialog = OpenAndType(c.feed, c.speed);
    ASSERT_NE(dialog, nullptr);
    ModalAnswerer answer;

    PressOk(dialog);

    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_TRUE(answer.Boxes()[0].text.contains(QLatin1String(c.field))) << answer.Boxes()[0].text.toStdString();
    EXPECT_EQ(answer.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(frmModify::Current(), dialog);
    EXPECT_EQ(Field(dialog, "txtModifyF")->text(), QLatin1String(c.feed));
    EXPECT_EQ(Field(dialog, "txtModifyS")->text(), QLatin1String(c.speed));
    EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));
    // Nothing ran: the output list keeps its selection.
    EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({0}));
    dialog->close();
  }
  EXPECT_EQ(FileNames(work()), Names({"A.ncd", "A.tap", "B.ncd", "C.ncd", "sub"}));
}

TEST_F(ModifyCommandTest, ModifyCountsAsACommandInProgressAndWaitsForOneThatRuns) {
  Select(OutputList(), {0});
  frmModify* dialog = OpenAndType("800", "1500");
  ASSERT_NE(dialog, nullptr);
  ModalAnswerer answer(QMessageBox::Ok);

  // OK while another command runs: nothing is read or written, the dialog stays.
  window().BeginCommand();
  PressOk(dialog);
  window().EndCommand();
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_TRUE(answer.Boxes()[0].text.contains(QStringLiteral("Another command"))) << answer.Texts()[0].toStdString();
  EXPECT_EQ(frmModify::Current(), dialog);
  EXPECT_EQ(Field(dialog, "txtModifyF")->text(), QStringLiteral("800"));
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kProgram));

  // While Modify replaces programs it lets events run; Delete, reached then,
  // must not start (the watcher would answer its question with OK).
  QPushButton* ok = Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk"));
  bool seen = false, inProgress = false, deleteEnabled = true, invoked = false;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (seen || ok == nullptr || ok->isEnabled()) return;  // not inside the command yet
    seen = true;
    inProgress = window().IsCommandInProgress();
    deleteEnabled = Button("cmdDelete")->isEnabled();
    invoked = Invoke("cmdDelete_Click");
  });
  watch.start();
  PressOk(dialog);
  watch.stop();

  ASSERT_TRUE(seen);
  EXPECT_TRUE(inProgress);
  EXPECT_FALSE(deleteEnabled);
  EXPECT_TRUE(invoked);
  EXPECT_EQ(ReadBytes(work() / "A.ncd"), CrLf(kModified));
  EXPECT_EQ(answer.Texts().mid(1), QStringList({"Successfully Modify"}));
  EXPECT_FALSE(window().IsCommandInProgress());
  EXPECT_EQ(Commands(), kOutputSelection);
}

// --- Help menu ------------------------------------------------------------------

TEST_F(CommandsTest, AboutChosenTwiceGivesOneBoxBroughtToTheFront) {
  Open();
  Menu("mnuItemAbout")->trigger();
  frmAbout* about = frmAbout::Current();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->parentWidget(), &window());
  EXPECT_FALSE(about->isModal());

  about->showMinimized();
  Menu("mnuItemAbout")->trigger();
  EXPECT_EQ(frmAbout::Current(), about);
  EXPECT_FALSE(about->isMinimized());
  EXPECT_EQ(window().findChildren<frmAbout*>().size(), 1);
}

TEST_F(CommandsTest, ContentsStartsTheHelpViewerOnTheRecordedHelpFileEachTime) {
  Open();
  const std::filesystem::path helpFile = app() / "help.hlp";
  EXPECT_EQ(window().HelpFile(), helpFile);

  std::vector<std::pair<QString, QStringList>> started;
  HelpLauncher launcher;
  launcher.startProgram = [&](const QString& program, const QStringList& arguments) {
    started.emplace_back(program, arguments);
    return true;
  };
  launcher.openUrl = [](const QUrl&) {
    ADD_FAILURE() << "the user's guide is only for when the help viewer cannot start";
    return false;
  };
  window().SetHelpLauncher(launcher);
  ModalAnswerer answer;

  Menu("mnuItemContent")->trigger();
  Menu("mnuItemContent")->trigger();

  const std::pair<QString, QStringList> expected{QStringLiteral("winhelp.exe"),
                                                 QStringList{QString::fromStdString(helpFile.string())}};
  EXPECT_EQ(started, (std::vector<std::pair<QString, QStringList>>{expected, expected}));
  EXPECT_TRUE(answer.Boxes().empty());
}

}  // namespace
}  // namespace trelvane::test_support

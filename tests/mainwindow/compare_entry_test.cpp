// The way into the compare view from the main window: a program of either
// file list, right-clicked or current when Ctrl+L is pressed in its list,
// opens the input and output viewer on it and its partner, compare view on,
// and leaves the window's selection, file commands and summary as they were.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/compare_labels.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

// What the window shows of its own state: the file commands, the summary,
// each list's entries and selection, the model name and its frame.
struct WindowState {
  CommandFlags commands;
  QString panel1, panel2;
  QStringList inputs, outputs;
  std::vector<int> inputSelection, outputSelection;
  QString modelName;
  bool settingsShown;

  friend bool operator==(const WindowState& a, const WindowState& b) {
    return a.commands == b.commands && a.panel1 == b.panel1 && a.panel2 == b.panel2 && a.inputs == b.inputs &&
           a.outputs == b.outputs && a.inputSelection == b.inputSelection &&
           a.outputSelection == b.outputSelection && a.modelName == b.modelName &&
           a.settingsShown == b.settingsShown;
  }
};

class CompareEntry : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    WriteLines(app() / "fanuc.h", {"%", "G43 Z H01", "M03 S"});
    WriteLines(app() / "fanuc.f", {"M30", "%"});
    WriteLines(app() / "kavrel.h", {"O0001", "G43 H1 Z"});
    WriteLines(app() / "kavrel.f", {"M30"});
    for (const char* name : {"P.tap", "Q.tap", "R.tap"}) {
      WriteLines(work() / name, {"%", "G0 G90 Z50.", "S1000 M3", std::string("G1 X10. ( ") + name + " )", "M30", "%"});
    }
  }

  void TearDown() override {
    if (QWidget* viewer = frmView::Current()) viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FrmPostTest::TearDown();
  }

  // Converts work/NAME into work/ as Convert does, with the templates in app().
  void Convert(ControllerFormat format, const std::string& name, const std::string& model = "") {
    ConversionSettings settings;
    settings.format = format;
    settings.modelName = model;
    settings.appFolder = app();
    settings.outputFolder = work();
    ASSERT_TRUE(ConvertPrograms({{work() / name, name}}, settings, NoWindow()).ok());
  }

  WindowState State() {
    return {Commands(),          Panel(1),
            Panel(2),            ItemTexts(InputList()),
            ItemTexts(OutputList()), SelectedRows(InputList()),
            SelectedRows(OutputList()), ModelName()->text(),
            SettingsShown()};
  }

  // An item's text as a menu shows it: "&&" is a "&", a lone "&" marks its key.
  static QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  }

  // What a screen reader hears of a menu's items, each one's name and key;
  // the name is what the menu shows.
  static QStringList Heard(QMenu* menu) {
    QStringList heard;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; node != nullptr && i < node->childCount(); ++i) {
      const QString name = node->child(i)->text(QAccessible::Name);
      EXPECT_EQ(name, Shown(menu->actions().value(i)->text()));
      heard << name + QStringLiteral(" | ") + node->child(i)->text(QAccessible::Accelerator);
    }
    return heard;
  }

  // Opens the context menu of `list` by `open` (a right-click, a key) and,
  // once it shows, keeps what a screen reader hears of it and what the
  // window's state is, then chooses `action` with the keyboard (or closes it
  // when null). Gives what was heard; nothing when no menu opened.
  QStringList ChooseFromMenu(const std::function<void()>& open, const char* action, WindowState* whileOpen = nullptr) {
    QStringList heard;
    bool looked = false;
    int tries = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr && ++tries < 40) return;
      poll.stop();
      looked = true;
      if (menu == nullptr) return;
      heard = Heard(menu);
      if (whileOpen) *whileOpen = State();
      QAction* chosen = nullptr;
      for (QAction* item : menu->actions()) {
        if (action && item->objectName() == QLatin1String(action)) chosen = item;
      }
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start();
    open();
    EXPECT_TRUE(WaitFor([&] { return looked; }));
    return heard;
  }

  // A right-click on the row, as the user makes it with the mouse: the
  // button pressed and released, and the context menu the platform asks for.
  std::function<void()> RightClick(QListWidget* list, int row) {
    return [list, row] {
      const QPoint at = list->visualItemRect(list->item(row)).center();
      QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &menu);
    };
  }

  // The viewer with its compare view's labels worked out.
  static frmView* Compared() {
    frmView* viewer = frmView::Current();
    if (viewer == nullptr) return nullptr;
    EXPECT_TRUE(viewer->CompareShown());
    EXPECT_TRUE(WaitFor([&] { return viewer->compareLabels() && viewer->compareLabels()->Ready(); }));
    return viewer;
  }

  static ProgramView* Box(QWidget* viewer, const char* name) { return Find<ProgramView>(viewer, QLatin1String(name)); }

  // Whether a label of the box says its program was not made with what the
  // window would convert with now.
  static bool SomeLabelDisagrees(ProgramView* box) {
    for (std::uint64_t line = 0; line < box->LineCount(); ++line) {
      if (box->LabelText(line).contains(QStringLiteral("but the rules write"))) return true;
    }
    return false;
  }
};

// The output list: whichever program is right-clicked is compared, among
// several selected or outside the selection, and the selection stays whole.
TEST_F(CompareEntry, RightClickInTheOutputListComparesThatProgramWithItsInputAndLeavesTheWindowAlone) {
  Convert(ControllerFormat::Fanuc, "P.tap");
  Convert(ControllerFormat::Fanuc, "Q.tap");
  struct Case {
    std::initializer_list<int> selected;
    int clicked;
    const char* program;
  };
  for (const Case& c : {Case{{0, 1}, 0, "P"}, Case{{0, 1}, 1, "Q"}, Case{{0}, 1, "Q"}}) {
    Open();
    ClickWidget(Option("optFanuc"));
    Select(OutputList(), c.selected);
    WriteLines(work() / "late.tap", {"%"});  // on disk now: shows only in a list that is re-read
    const WindowState before = State();
    ASSERT_EQ(before.commands, kOutputSelection);
    ModalAnswerer answerer;

    WindowState whileOpen{};
    const QStringList heard = ChooseFromMenu(RightClick(OutputList(), c.clicked), "mnuCompareOut", &whileOpen);
    const std::string ncd = std::string(c.program) + ".ncd";
    EXPECT_EQ(heard, QStringList({"Compare \"" + QString::fromStdString(ncd) + "\" with Its Input Program | Ctrl+L"}));
    EXPECT_TRUE(whileOpen == before) << "the right button selected something";

    frmView* viewer = Compared();
    ASSERT_NE(viewer, nullptr) << ncd;
    EXPECT_EQ(Box(viewer, "txtViewIn")->Text(), QString::fromStdString(ReadBytes(work() / (std::string(c.program) + ".tap"))).remove('\r'));
    EXPECT_EQ(Box(viewer, "txtViewOut")->Text(), QString::fromStdString(ReadBytes(work() / ncd)).remove('\r'));
    // Traced with the format chosen in the window: every line is what the rules write.
    EXPECT_EQ(Box(viewer, "txtViewOut")->LabelText(0), QStringLiteral("header template line 1"));
    EXPECT_FALSE(SomeLabelDisagrees(Box(viewer, "txtViewOut")));
    EXPECT_TRUE(State() == before) << ncd << ": the window changed";
    EXPECT_TRUE(answerer.Boxes().empty()) << answerer.Texts().join('\n').toStdString();
    fs::remove(work() / "late.tap");
  }
}

// The input list: the model name typed and the Kavrel settings stay, and
// the trace is the conversion the window would make with them.
TEST_F(CompareEntry, RightClickInTheInputListComparesThatProgramWithItsConvertedProgram) {
  Convert(ControllerFormat::Kavrel, "Q.tap", "M7");
  Open();
  Select(InputList(), {0});
  ModelName()->setText(QStringLiteral("M7"));
  const WindowState before = State();
  ASSERT_EQ(before.commands, kInputSelection);
  ASSERT_TRUE(before.settingsShown);

  const QStringList heard = ChooseFromMenu(RightClick(InputList(), 1), "mnuCompareIn");
  EXPECT_EQ(heard, QStringList({"Compare \"Q.tap\" with Its Converted Program | Ctrl+L"}));
  frmView* viewer = Compared();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(Box(viewer, "txtViewIn")->Text().contains(QStringLiteral("( Q.tap )")));
  ProgramView* output = Box(viewer, "txtViewOut");
  EXPECT_EQ(output->LineText(0), QStringLiteral("O0001( M7-Q.ncd )"));
  EXPECT_FALSE(SomeLabelDisagrees(output)) << "traced without the model name typed";
  EXPECT_TRUE(State() == before);

  // With another model name typed the same program is not what the rules write.
  ModelName()->setText(QStringLiteral("M8"));
  ChooseFromMenu(RightClick(InputList(), 1), "mnuCompareIn");
  ASSERT_EQ(Compared(), viewer);
  EXPECT_TRUE(SomeLabelDisagrees(output));
}

// A program without a partner: the viewer shows it alone, the empty box says
// what is not there, no message interrupts, and a screen reader hears it.
TEST_F(CompareEntry, AProgramWithoutPartnerIsShownAloneAndTheEmptyBoxSaysSo) {
  WriteLines(work() / "S&T.ncd", {"O0001", "G1 X1."});  // its "&" is shown, not taken for a key
  struct Case {
    const char* list;
    int row;
    const char* action;
    const char* offer;   // the menu item, as heard
    const char* shown;   // the box that shows the program
    const char* empty;   // the box that says what is absent
    const char* absent;
  };
  for (const Case& c :
       {Case{"filListIn", 2, "mnuCompareIn", "Compare \"R.tap\" with Its Converted Program | Ctrl+L", "txtViewIn",
             "txtViewOut", "No converted program \"R.ncd\""},
        Case{"filListOut", 0, "mnuCompareOut", "Compare \"S&T.ncd\" with Its Input Program | Ctrl+L", "txtViewOut",
             "txtViewIn", "No input program \"S&T.tap\""}}) {
    Open();
    ModalAnswerer answerer;
    EXPECT_EQ(ChooseFromMenu(RightClick(Control<QListWidget>(c.list), c.row), c.action),
              QStringList({QString::fromUtf8(c.offer)}));
    frmView* viewer = Compared();
    ASSERT_NE(viewer, nullptr) << c.list;
    ProgramView* shown = Box(viewer, c.shown);
    ProgramView* empty = Box(viewer, c.empty);
    EXPECT_GT(shown->LineCount(), 0u);
    EXPECT_EQ(empty->program(), nullptr);
    const QString absent =
        QStringLiteral("%1 in \"%2\"").arg(QLatin1String(c.absent), QString::fromStdString(work().string()));
    const QString note = absent + QStringLiteral(": nothing to compare with.");
    EXPECT_EQ(empty->EmptyNote(), note);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(empty);
    ASSERT_NE(heard, nullptr);
    EXPECT_TRUE(heard->text(QAccessible::Description).contains(note)) << heard->text(QAccessible::Description).toStdString();
    EXPECT_TRUE(answerer.Boxes().empty()) << answerer.Texts().join('\n').toStdString();
    // The program's own lines are labelled: what a conversion would make of
    // an input, or that a converted program has no input.
    const QString label = shown->LabelText(shown->LineCount() - 1);
    EXPECT_FALSE(label.isEmpty());
    if (shown->objectName() == QLatin1String("txtViewOut")) {
      EXPECT_EQ(label, QStringLiteral("no input program to compare with"));
    }
    // With the compare view off the box still says what is not there.
    viewer->SetCompareShown(false);
    EXPECT_EQ(empty->EmptyNote(), absent + QLatin1Char('.'));
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The checks' marks go with the programs they were found in: a converted
// program shown alone after one with findings carries none of them.
TEST_F(CompareEntry, TheChecksMarksGoWithTheProgramsTheyWereFoundIn) {
  WriteLines(work() / "W.tap", {"G0 G90 Z50.", "G1 X1.", "S12000 M3"});  // Fanuc's spindle line misfires
  Convert(ControllerFormat::Fanuc, "W.tap");
  WriteLines(work() / "S.ncd", {"O0001", "G1 X1.", "M03 S2000"});
  Open();
  ClickWidget(Option("optFanuc"));
  ASSERT_EQ(ItemTexts(OutputList()), QStringList({"S.ncd", "W.ncd"}));
  const auto marked = [](ProgramView* box) {
    int count = 0;
    for (std::uint64_t line = 0; line < box->LineCount(); ++line) count += box->MarkOf(line) ? 1 : 0;
    return count;
  };
  ChooseFromMenu(RightClick(OutputList(), 1), "mnuCompareOut");
  frmView* viewer = Compared();
  ASSERT_NE(viewer, nullptr);
  ASSERT_GT(marked(Box(viewer, "txtViewOut")), 0);
  ChooseFromMenu(RightClick(OutputList(), 0), "mnuCompareOut");
  ASSERT_EQ(Compared(), viewer);
  EXPECT_EQ(Box(viewer, "txtViewOut")->LineText(2), QStringLiteral("M03 S2000"));
  EXPECT_EQ(marked(Box(viewer, "txtViewOut")), 0);
}

// Ctrl+L compares the list's current program, only while the list has the
// focus and a program is current; Shift+F10 and the menu key open the
// current program's menu.
TEST_F(CompareEntry, CtrlLAndTheMenuKeysActOnTheCurrentProgramOfTheFocusedList) {
  Convert(ControllerFormat::Kavrel, "P.tap");
  Convert(ControllerFormat::Kavrel, "Q.tap");
  Open();
  QListWidget* outputs = OutputList();

  // P.ncd selected, the current entry moved on to Q.ncd without selecting it.
  Select(outputs, {0});
  QTest::keyClick(outputs, Qt::Key_Down, Qt::ControlModifier);
  ASSERT_EQ(outputs->currentRow(), 1);
  const WindowState before = State();
  ASSERT_EQ(before.outputSelection, std::vector<int>({0}));

  // Elsewhere in the window the key does nothing.
  Button("cmdRefresh")->setFocus();
  QTest::keyClick(Button("cmdRefresh"), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(frmView::Current(), nullptr);

  outputs->setFocus();
  QTest::keyClick(outputs, Qt::Key_L, Qt::ControlModifier);
  frmView* viewer = Compared();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Box(viewer, "txtViewOut")->LineText(0), QStringLiteral("O0001( Q.ncd )"));
  EXPECT_TRUE(Box(viewer, "txtViewIn")->Text().contains(QStringLiteral("( Q.tap )")));
  EXPECT_TRUE(State() == before);

  // Shift+F10, and the menu key (which the platform turns into a keyboard
  // context menu), offer the current program.
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ShowAndActivate(&window());
  outputs->setFocus();
  const QString offer = QStringLiteral("Compare \"Q.ncd\" with Its Input Program | Ctrl+L");
  EXPECT_EQ(ChooseFromMenu([&] { QTest::keyClick(outputs, Qt::Key_F10, Qt::ShiftModifier); }, nullptr),
            QStringList({offer}));
  EXPECT_EQ(ChooseFromMenu(
                [&] {
                  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4), outputs->mapToGlobal(QPoint(4, 4)));
                  QApplication::sendEvent(outputs, &menuKey);
                },
                "mnuCompareOut"),
            QStringList({offer}));
  viewer = Compared();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Box(viewer, "txtViewOut")->LineText(0), QStringLiteral("O0001( Q.ncd )"));
  EXPECT_TRUE(State() == before);

  // The input list has its own key.
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ShowAndActivate(&window());
  InputList()->setFocus();
  InputList()->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  QTest::keyClick(InputList(), Qt::Key_L, Qt::ControlModifier);
  viewer = Compared();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Box(viewer, "txtViewOut")->LineText(0), QStringLiteral("O0001( P.ncd )"));
  EXPECT_TRUE(State() == before);
}

}  // namespace
}  // namespace trelvane::test_support

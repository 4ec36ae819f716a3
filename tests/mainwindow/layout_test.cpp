// How the main window looks when it opens: every control in its container,
// at its place, with its caption, tooltip and flags; the menus, the keyboard
// order, the status bar and the frame.

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "mainwindow/status_clock.h"
#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

// Converts twips to pixels at 15 twips per pixel and rounds halves up: 8052 twips gives 536.8 +
// 0.5, which truncates to 537, and 240 gives 16. The rounding holds only for non-negative input,
// and every value in the table is non-negative.
int Px(int twips) { return static_cast<int>(twips / 15.0 + 0.5); }

// One expected placement in twips. The position is relative to the named container, because the
// test compares it with the widget's parent-relative pos().
struct Placed {
  const char* name;
  const char* container;  // object name of the parent
  int left, top, width, height;  // twips
  bool exactSize;  // false where the platform's metrics decide (drop-down height, a caption's width)
};

// The first test reads this table in order. A name that Control cannot find fails the ASSERT and
// ends the whole test at that entry, so the later entries go unchecked.
const Placed kPlaces[] = {
    {"tabStripDuct", "frmPostClient", 240, 240, 8052, 6372, true},
    {"fraHeadType", "frmPostClient", 480, 720, 2412, 2520, true},
    {"fraInput", "frmPostClient", 3120, 720, 2412, 5172, true},
    {"fraOutput", "frmPostClient", 5640, 720, 2412, 5172, true},
    {"fraSetting", "frmPostClient", 480, 3360, 2412, 1212, true},
    {"cmdView", "frmPostClient", 2160, 6000, 852, 372, true},
    {"cmdTransfer", "frmPostClient", 3360, 6000, 852, 372, true},
    {"cmdDelete", "frmPostClient", 4560, 6000, 852, 372, true},
    {"cmdModify", "frmPostClient", 5760, 6000, 852, 372, true},
    {"cmdRefresh", "frmPostClient", 6960, 6000, 852, 372, true},
    {"lblProgressTxt", "frmPostClient", 1800, 6720, 4908, 180, true},
    {"ProgressBar1", "frmPostClient", 240, 6960, 8052, 252, true},
    {"optKavrel", "fraHeadType", 240, 360, 972, 252, false},
    {"optFanuc", "fraHeadType", 240, 600, 852, 252, false},
    {"optMitsubishi", "fraHeadType", 240, 840, 1092, 252, false},
    {"optSiemens", "fraHeadType", 240, 1080, 1092, 252, false},
    {"cmdFormat", "fraHeadType", 1440, 1080, 852, 252, true},
    {"optUserDef", "fraHeadType", 240, 1440, 1212, 252, false},
    {"cmdUserDef", "fraHeadType", 1440, 1440, 852, 252, true},
    {"chkGcodeRules", "fraHeadType", 120, 1356, 2244, 420, true},
    {"chkLengthOffset", "fraHeadType", 360, 1800, 2004, 600, true},
    {"txtModelName", "fraSetting", 1200, 360, 972, 264, true},
    {"cmdReset", "fraSetting", 1200, 720, 972, 252, true},
    {"drvIn", "fraInput", 120, 360, 2172, 276, false},
    {"dirIn", "fraInput", 120, 720, 2172, 1704, true},
    {"filListIn", "fraInput", 120, 2640, 2172, 2412, true},
    {"drvOut", "fraOutput", 120, 360, 2172, 276, false},
    {"dirOut", "fraOutput", 120, 720, 2172, 1704, true},
    {"filListOut", "fraOutput", 120, 2640, 2172, 2412, true},
};

class LayoutTest : public FrmPostTest {
 protected:
  // Each test starts with the window already opened on the base fixture's setup. A test that needs
  // its own files before opening cannot use this fixture.
  void SetUp() override {
    FrmPostTest::SetUp();
    Open();
  }
};

TEST_F(LayoutTest, EveryControlStandsInItsContainerAtItsPlace) {
  for (const Placed& placed : kPlaces) {
    SCOPED_TRACE(placed.name);
    QWidget* control = Control<QWidget>(placed.name);
    // ASSERT returns from the test function, not just from this iteration of the loop.
    ASSERT_NE(control, nullptr);
    // Only the direct parent is compared, by its object name, so a control nested one level deeper
    // fails here.
    EXPECT_EQ(control->parentWidget()->objectName(), QLatin1String(placed.container));
    // For example, fraInput at (3120, 720) twips must stand at (208, 48) pixels in frmPostClient.
    EXPECT_EQ(control->pos(), QPoint(Px(placed.left), Px(placed.top)));
    if (placed.exactSize) {
      EXPECT_EQ(control->size(), QSize(Px(placed.width), Px(placed.height)));
    } else {
      // Where the platform sizes the control, only a minimum width is required and the height is
      // not checked.
      EXPECT_GE(control->width(), Px(placed.width));
    }
  }
  // Option captions that widen never reach the View button beside them.
  EXPECT_LT(Option("optSiemens")->geometry().right(), Button("cmdFormat")->x());
  // The rules' check box stands below the formats and the length-offset
  // box below it, inside the frame, their captions' rows within their height.
  auto* rules = Control<QCheckBox>("chkGcodeRules");
  auto* lengthOffset = Control<QCheckBox>("chkLengthOffset");
  // With the table's values, cmdFormat spans y 72 with height Px(252) = 17, so bottom() is 88.
  // chkGcodeRules stands at Px(1356) = 90, which satisfies this check.
  EXPECT_GE(rules->y(), Button("cmdFormat")->geometry().bottom());
  // The rules box bottom is 90 + Px(420) - 1 = 117, and lengthOffset stands at Px(1800) = 120.
  EXPECT_GE(lengthOffset->y(), rules->geometry().bottom());
  // fraHeadType runs from Px(720) = 48 with height Px(2520) = 168, so its bottom is 215.
  // fraSetting starts at Px(3360) = 224.
  EXPECT_LE(Control<QWidget>("fraHeadType")->geometry().bottom(), Control<QWidget>("fraSetting")->y());
  for (QCheckBox* box : {rules, lengthOffset}) {
    // The boxes' geometry is in the frame's coordinates, so width() - 1 is the frame's last pixel
    // column. For example, the rules box right edge is 8 + 150 - 1 = 157, inside a frame 161
    // pixels wide.
    EXPECT_LE(box->geometry().right(), Control<QWidget>("fraHeadType")->width() - 1);
    EXPECT_LE(box->geometry().bottom(), Control<QWidget>("fraHeadType")->height() - 1);
    // The size hint depends on the platform font. Comparing it with the fixed height checks that
    // the caption fits without clipping.
    EXPECT_LE(box->sizeHint().height(), box->height());
  }
  // "Model Name:" stands right-aligned against the field.
  auto* label = Control<QLabel>("lblModelName");
  EXPECT_EQ(label->text(), QStringLiteral("Model Name:"));
  EXPECT_TRUE(label->alignment() & Qt::AlignRight);
  // lblModelName is absent from kPlaces, so its position is checked only against the field.
  EXPECT_LE(label->geometry().right(), ModelName()->x());
  // The buddy link makes the label's mnemonic move focus to the field.
  EXPECT_EQ(label->buddy(), ModelName());
}

TEST_F(LayoutTest, TheFrameIsFixedCentredAndCaptioned) {
  EXPECT_EQ(window().windowTitle(), QStringLiteral("Trelvane v1.0"));
  EXPECT_EQ(window().objectName(), QStringLiteral("frmPost"));
  // Equal minimum and maximum sizes are how the fixed size is checked.
  EXPECT_EQ(window().minimumSize(), window().maximumSize());
  EXPECT_FALSE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window().windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window().windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window().windowIcon().isNull());
  // The client area: 8532 twips wide, the status bar from 7260 twips down.
  EXPECT_EQ(Control<QWidget>("frmPostClient")->size(), QSize(Px(8532), Px(7260)));
  EXPECT_EQ(window().statusBar()->width(), Px(8532));
  QRect screen = window().screen()->availableGeometry();
  // Allowing a Manhattan distance of 2 leaves room for a pixel of rounding on each axis when
  // centring.
  EXPECT_LE((window().frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(LayoutTest, CaptionsTooltipsAndFlagsAtStart) {
  struct Expect {
    const char* name;
    const char* caption;
    const char* tip;
    bool shown, enabled;
  };
  // Each row gives the expected caption, tooltip, shown state and enabled state just after
  // opening. An empty tip means no tooltip is set.
  const Expect expected[] = {
      {"cmdView", "View", "View the file(s)", false, false},
      {"cmdTransfer", "Convert", "Convert the format of Header and Footer of file(s) from \".tap\" to \".ncd\"", true, false},
      {"cmdDelete", "Delete", "Delete the file(s)", true, false},
      {"cmdModify", "Modify", "Modify the file(s)", true, false},
      {"cmdRefresh", "Refresh", "Refresh all", true, true},
      {"cmdFormat", "View", "Display the Format of Header and Footer", true, true},
      {"cmdUserDef", "Edit", "", false, false},
      {"cmdReset", "Reset", "Reset all of the settings", true, false},
      {"optKavrel", "Kavrel", "Kavrel Format", true, true},
      {"optFanuc", "Fanuc", "Fanuc Format", true, true},
      {"optMitsubishi", "Mitsubishi", "Mitsubishi Format", true, true},
      {"optSiemens", "Siemens", "Siemens Format", true, true},
      {"optUserDef", "User Define", "User Define Format", false, true},
      {"chkGcodeRules", "Read programs as G-code (any CAM post)",
       "Read each block as G-code words: the header gets the first tool's number, spindle speed and direction, "
       "height and H register as the program gives them, and the program's other blocks stay as written. For "
       "programs from any CAM post. Off: the workshop's text rules, exact for its own post.",
       true, true},
      {"chkLengthOffset", "H register = tool number where the program has none",
       "Tick where the shop keeps each tool's length in the H register of its number. A program that writes no "
       "G43 (grbl, LinuxCNC, hobby posts) is then converted with H = its first tool's number, brought down at its "
       "first rapid move in Z; a G43 without H takes that H too. Off: such programs are refused.",
       true, false},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    // QAbstractButton covers the push buttons, radio options and check boxes alike.
    auto* button = Control<QAbstractButton>(e.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8(e.caption));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(e.tip));
    // isHidden reports whether the widget itself was hidden, not whether a parent is visible.
    EXPECT_EQ(!button->isHidden(), e.shown);
    EXPECT_EQ(button->isEnabled(), e.enabled);
  }
  // Exactly one format option starts checked: the four checks below require every other option to
  // be clear.
  EXPECT_TRUE(Option("optKavrel")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("chkGcodeRules")->isChecked()) << "the exact rules at every start";
  EXPECT_FALSE(Control<QCheckBox>("chkLengthOffset")->isChecked()) << "as written at every start";
  for (const char* other : {"optFanuc", "optMitsubishi", "optSiemens", "optUserDef"}) {
    EXPECT_FALSE(Option(other)->isChecked()) << other;
  }
  EXPECT_EQ(ModelName()->toolTip(), QStringLiteral("Please input the Model Name or not"));
  EXPECT_TRUE(ModelName()->text().isEmpty());

  const std::pair<const char*, const char*> frames[] = {{"fraHeadType", "Format of Header and Footer"},
                                                        {"fraInput", "Input Source"},
                                                        {"fraOutput", "Output Destination"},
                                                        {"fraSetting", "Settings"}};
  for (const auto& [name, caption] : frames) {
    EXPECT_EQ(Control<QGroupBox>(name)->title(), QLatin1String(caption));
  }
  EXPECT_FALSE(SettingsShown());

  auto* tabs = Control<QTabWidget>("tabStripDuct");
  ASSERT_EQ(tabs->count(), 1);
  // The leading space is part of the expected tab caption.
  EXPECT_EQ(tabs->tabText(0), QStringLiteral(" Duct"));

  auto* bar = Control<QProgressBar>("ProgressBar1");
  // The progress bar and its label start hidden and empty, with the range 0 to 100.
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);
  auto* status = Control<QLabel>("lblProgressTxt");
  EXPECT_TRUE(status->isHidden());
  EXPECT_TRUE(status->text().isEmpty());
  EXPECT_TRUE(status->alignment() & Qt::AlignHCenter);
}

TEST_F(LayoutTest, FramesAndButtonsStandInFrontOfTheTabStrip) {
  QWidget* client = Control<QWidget>("frmPostClient");
  // indexOf gives -1 for a widget that is not a direct child of the client. Such a widget would
  // fail the GT check below.
  const QObjectList& stack = client->children();  // later children are drawn on top
  auto position = [&](const char* name) { return stack.indexOf(Control<QWidget>(name)); };
  for (const char* front : {"fraHeadType", "fraInput", "fraOutput", "fraSetting", "cmdTransfer", "cmdRefresh"}) {
    EXPECT_GT(position(front), position("tabStripDuct")) << front;
  }
  // Clicking the tab changes nothing in the window.
  auto* tabs = Control<QTabWidget>("tabStripDuct");
  // Clicks the centre of the only tab in the strip.
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(0).center());
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_EQ(Panel(1), QStringLiteral("Ready"));
  EXPECT_FALSE(SettingsShown());
}

TEST_F(LayoutTest, MenusHoldTheirItemsInOrder) {
  QList<QMenu*> menus;
  // action->menu() is null for a plain action, so a bare action on the menu bar would enter the
  // list as null.
  for (QAction* action : window().menuBar()->actions()) menus << action->menu();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->objectName(), QStringLiteral("mnuFile"));
  EXPECT_EQ(menus[0]->title(), QStringLiteral("File"));
  EXPECT_EQ(menus[1]->objectName(), QStringLiteral("mnuHelp"));
  EXPECT_EQ(menus[1]->title(), QStringLiteral("Help"));
  auto items = [](QMenu* menu) {
    QStringList names;
    // Joining "objectName=text" lets one list comparison check both the names and the order.
    // "&Exit" keeps its mnemonic ampersand.
    for (QAction* action : menu->actions()) names << action->objectName() + QLatin1Char('=') + action->text();
    return names;
  };
  EXPECT_EQ(items(menus[0]), QStringList({"mnuItemExit=&Exit"}));
  EXPECT_EQ(items(menus[1]), QStringList({"mnuItemContent=Contents", "mnuItemAbout=About"}));
  for (QMenu* menu : menus) {
    // No menu item carries a shortcut key.
    for (QAction* action : menu->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
  }
}

TEST_F(LayoutTest, KeyboardOrderVisitsTheControlsInTurnAndPassesOverHiddenAndDisabled) {
  const QStringList order = {"tabStripDuct", "optKavrel", "optFanuc",  "optMitsubishi", "optSiemens",
                             "cmdFormat",    "optUserDef", "cmdUserDef", "chkGcodeRules", "chkLengthOffset",
                             "txtModelName", "cmdReset", "drvIn",        "dirIn",     "filListIn",  "drvOut",        "dirOut",
                             "filListOut",   "cmdTransfer", "cmdView",  "cmdDelete",     "cmdModify",
                             "cmdRefresh"};
  // The focus chain, read as the named controls appear in it.
  auto named = [&](QWidget* w) -> QString {
    // Walks up through the parents, so inner parts such as the tab bar or a list's viewport count
    // as the named control that holds them. The nearest named ancestor wins.
    for (QWidget* at = w; at; at = at->parentWidget()) {
      if (order.contains(at->objectName())) return at->objectName();
    }
    return QString();
  };
  QStringList chain;
  QWidget* start = Control<QTabWidget>("tabStripDuct")->tabBar();
  QWidget* at = start;
  do {
    QString name = named(at);
    // Keeps only widgets that take Tab focus and drops a name equal to the previous one. A control
    // made of several focusable parts therefore appears once, but a name seen again later, not
    // adjacent, appears twice.
    if (!name.isEmpty() && at->focusPolicy() & Qt::TabFocus && (chain.isEmpty() || chain.last() != name)) chain << name;
    // The focus chain is circular, so the walk ends when it returns to the tab bar.
    at = at->nextInFocusChain();
  } while (at != start);
  // Only the first order.size() names must match. Anything later in the chain is ignored.
  EXPECT_EQ(chain.mid(0, order.size()), order);

  // Pressed for real, Tab passes over what is hidden or disabled.
  Control<QTabWidget>("tabStripDuct")->tabBar()->setFocus();
  QStringList visited;
  // Records the focused control before each press, giving twelve names including the starting tab
  // bar.
  for (int i = 0; i < 12; ++i) {
    visited << named(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // These controls are hidden or disabled just after opening. Focus from real Tab presses must
  // never land on them.
  for (const char* skipped : {"optUserDef", "cmdUserDef", "chkLengthOffset", "txtModelName", "cmdReset", "cmdView", "cmdTransfer",
                              "cmdDelete", "cmdModify"}) {
    EXPECT_FALSE(visited.contains(QLatin1String(skipped))) << skipped;
  }
  EXPECT_EQ(visited.first(), QStringLiteral("tabStripDuct"));
  // A name never reached has indexOf -1, so an ordering check fails when that name is the later of
  // the pair.
  EXPECT_LT(visited.indexOf("optKavrel"), visited.indexOf("chkGcodeRules"));
  EXPECT_LT(visited.indexOf("chkGcodeRules"), visited.indexOf("drvIn"));
  EXPECT_LT(visited.indexOf("drvIn"), visited.indexOf("dirIn"));
  EXPECT_LT(visited.indexOf("dirIn"), visited.indexOf("filListIn"));
  EXPECT_LT(visited.indexOf("filListIn"), visited.indexOf("drvOut"));
  EXPECT_LT(visited.indexOf("filListOut"), visited.indexOf("cmdRefresh"));
}

TEST_F(LayoutTest, StatusBarHasFourPanelsWithReadyTimeAndDate) {
  QStatusBar* bar = Control<QStatusBar>("StatusBar1");
  ASSERT_NE(bar, nullptr);
  QList<QLabel*> panels;
  // Object names run from Panel1 to Panel4, but the list is indexed from 0, so panels[0] is
  // Panel1.
  for (int i = 1; i <= 4; ++i) panels << Find<QLabel>(bar, QStringLiteral("StatusBar1Panel%1").arg(i));
  EXPECT_EQ(panels[0]->text(), QStringLiteral("Ready"));
  EXPECT_TRUE(panels[1]->text().isEmpty());
  // Each panel stands to the right of the one before it.
  for (int i = 1; i < 4; ++i) EXPECT_GT(panels[i]->x(), panels[i - 1]->x());

  // The clock panels show the time and date since the window opened; a
  // minute may have turned since.
  const QDateTime after = QDateTime::currentDateTime();
  // Checking the clock text against both now and one minute earlier covers a minute that turned
  // after opening. For example, a window opened at 10:59:58 and checked at 11:00:01 still shows
  // 10:59, which matches the earlier time. Across midnight, the earlier date matches in the same
  // way.
  const QDateTime before = after.addSecs(-60);
  EXPECT_TRUE(panels[2]->text() == StatusClock::TimeText(before) || panels[2]->text() == StatusClock::TimeText(after))
      << panels[2]->text().toStdString();
  EXPECT_TRUE(panels[3]->text() == StatusClock::DateText(before) || panels[3]->text() == StatusClock::DateText(after));
  EXPECT_FALSE(panels[3]->text().isEmpty());
}

TEST_F(LayoutTest, ListsAndFieldsCarryAccessibleNames) {
  for (const char* name : {"drvIn", "dirIn", "filListIn", "drvOut", "dirOut", "filListOut", "txtModelName",
                           "ProgressBar1"}) {
    QString accessible = Control<QWidget>(name)->accessibleName();
    EXPECT_FALSE(accessible.isEmpty()) << name;
  }
  // Distinct names for the two file lists let assistive tools tell the input from the output.
  EXPECT_NE(Control<QWidget>("filListIn")->accessibleName(), Control<QWidget>("filListOut")->accessibleName());
}

}  // namespace
}  // namespace trelvane::test_support

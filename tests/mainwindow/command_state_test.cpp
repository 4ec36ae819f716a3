// Which file commands are enabled after each kind of event, the Settings
// frame and the model name, Reset, and the rule that at most one list has a
// selection.

#include <QTest>
#include <functional>

#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

// SetUp gives the window two input programs and two outputs of different sizes, plus a "sub"
// folder that the folder-list cases click, then opens the window, so every test starts with rows
// to select in both lists.
class CommandStateTest : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    std::filesystem::create_directories(work() / "sub");
    WriteBytes(work() / "a.tap", "aaaa");
    WriteBytes(work() / "b.tap", "bb");
    WriteBytes(work() / "a.ncd", "A");
    WriteBytes(work() / "b.ncd", "BB");
    Open();
  }

 public:
  // Choose goes through ClickWidget so the format option is clicked as a user would click it; the
  // never-shown optUserDef is set with setChecked in the last test instead.
  void Choose(const char* option) { ClickWidget(Option(option)); }
};

// Each case runs before to set up a starting selection, then event, the action under test;
// expected is what Commands() must report afterwards, and name labels both the trace and the
// generated test name.
struct EventCase {
  const char* name;
  std::function<void(CommandStateTest&)> before;
  std::function<void(CommandStateTest&)> event;
  CommandFlags expected;
};

// The int parameter is an index into EventCases(), which both the test body and the name generator
// read.
class CommandPatternTest : public CommandStateTest, public ::testing::WithParamInterface<int> {};

// Each kind of event, from a window with input or output entries selected.
const std::vector<EventCase>& EventCases() {
  // A function-local static is built on its first call, so the cases exist when
  // INSTANTIATE_TEST_SUITE_P sizes its range at registration, whatever the static initialisation
  // order. A click that empties a list still keeps that list's flags, and a format choice keeps
  // the flags only when input entries are selected.
  static const std::vector<EventCase> cases = {
      {"click in the input list", [](auto&) {}, [](auto& t) { t.Select(t.InputList(), {0}); }, kInputSelection},
      {"click in the output list", [](auto& t) { t.Select(t.InputList(), {0}); },
       [](auto& t) { t.Select(t.OutputList(), {0, 1}); }, kOutputSelection},
      {"click that leaves nothing selected in the input list", [](auto& t) { t.Select(t.InputList(), {0}); },
       [](auto& t) { ClickRow(t.InputList(), 0, Qt::ControlModifier); }, kInputSelection},
      {"click that leaves nothing selected in the output list", [](auto& t) { t.Select(t.OutputList(), {1}); },
       [](auto& t) { ClickRow(t.OutputList(), 1, Qt::ControlModifier); }, kOutputSelection},
      {"Refresh", [](auto& t) { t.Select(t.InputList(), {0}); },
       [](auto& t) { ClickWidget(t.Button("cmdRefresh")); }, kCleared},
      {"folder-list click on the input side", [](auto& t) { t.Select(t.OutputList(), {0}); },
       [](auto& t) { ClickText(t.InputFolders(), "sub"); }, kCleared},
      {"folder-list click on the output side", [](auto& t) { t.Select(t.InputList(), {0}); },
       [](auto& t) { ClickText(t.OutputFolders(), "sub"); }, kCleared},
      {"format choice with output entries selected", [](auto& t) { t.Select(t.OutputList(), {0}); },
       [](auto& t) { t.Choose("optMitsubishi"); }, kCleared},
      {"format choice with input entries selected", [](auto& t) { t.Select(t.InputList(), {0, 1}); },
       [](auto& t) { t.Choose("optSiemens"); }, kInputSelection},
      {"format choice with nothing selected", [](auto&) {}, [](auto& t) { t.Choose("optFanuc"); }, kCleared},
  };
  return cases;
}

TEST_P(CommandPatternTest, TheFileCommandsFollowTheEvent) {
  // Range yields ints, so the index is cast to size_t before it indexes the vector.
  const EventCase& c = EventCases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  // The order matters: the event is judged from the state that before leaves, for example an input
  // selection that an output click must drop.
  c.before(*this);
  c.event(*this);
  EXPECT_EQ(Commands(), c.expected);
  // Whatever happened, at most one list has selected entries.
  EXPECT_TRUE(SelectedRows(InputList()).empty() || SelectedRows(OutputList()).empty());
}

// Range(0, size) registers each case once. The generator turns a case name into an identifier, so
// "folder-list click on the input side" becomes "folder_list_click_on_the_input_side".
INSTANTIATE_TEST_SUITE_P(Events, CommandPatternTest, ::testing::Range(0, static_cast<int>(EventCases().size())),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           std::string name = EventCases()[static_cast<size_t>(param_info.param)].name;
                           for (char& c : name) {
                             // The cast to unsigned char keeps std::isalnum defined for bytes
                             // above 127.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The selection moves both ways: each Select clears the other list's selection, and it keeps only
// its own rows.
TEST_F(CommandStateTest, AClickInOneListDropsTheOthersSelection) {
  Select(InputList(), {0, 1});
  Select(OutputList(), {1});
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  EXPECT_EQ(SelectedRows(OutputList()), std::vector<int>({1}));
  Select(InputList(), {1});
  EXPECT_TRUE(SelectedRows(OutputList()).empty());
  EXPECT_EQ(SelectedRows(InputList()), std::vector<int>({1}));
}

// Fanuc is chosen first so the Kavrel click is a switch from another format, whichever format the
// window opened with.
TEST_F(CommandStateTest, SettingsShowForKavrelOnceInputProgramsAreSelected) {
  // Kavrel chosen with nothing selected leaves Settings hidden.
  Choose("optFanuc");
  Choose("optKavrel");
  EXPECT_FALSE(SettingsShown());

  Select(InputList(), {0, 1});
  EXPECT_TRUE(SettingsShown());
  EXPECT_EQ(Commands(), kInputSelection);
  // The first time it shows, with no name ever typed, Reset is disabled.
  EXPECT_FALSE(Button("cmdReset")->isEnabled());

  QTest::keyClicks(ModelName(), "PUMP-7");
  EXPECT_TRUE(Button("cmdReset")->isEnabled());

  // Another format hides Settings but keeps the name, Convert and the selection.
  Choose("optFanuc");
  EXPECT_FALSE(SettingsShown());
  EXPECT_EQ(ModelName()->text(), QStringLiteral("PUMP-7"));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(SelectedRows(InputList()), std::vector<int>({0, 1}));
  // The status panel counts the selection: two selected input rows give "2 selected files".
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));

  Choose("optKavrel");
  EXPECT_TRUE(SettingsShown());
  EXPECT_EQ(ModelName()->text(), QStringLiteral("PUMP-7"));
  EXPECT_EQ(window().ChosenFormat(), ControllerFormat::Kavrel);
}

// Each pass chooses Kavrel and selects a row first, so Settings is shown before the other format
// is tested; the ASSERT stops the loop if it is not.
TEST_F(CommandStateTest, OtherFormatsHideSettingsOnAnInputClick) {
  for (const char* option : {"optFanuc", "optMitsubishi", "optSiemens"}) {
    SCOPED_TRACE(option);
    Choose("optKavrel");
    Select(InputList(), {0});
    ASSERT_TRUE(SettingsShown());
    Choose(option);
    Select(InputList(), {1});
    EXPECT_FALSE(SettingsShown());
    EXPECT_EQ(Commands(), kInputSelection);
  }
}

// Reset stays enabled after it empties the name, and it stays enabled even after Refresh hides
// Settings.
TEST_F(CommandStateTest, ResetEmptiesTheNameAndStaysEnabled) {
  Select(InputList(), {0});
  QTest::keyClicks(ModelName(), "AB");
  ClickWidget(Button("cmdReset"));
  EXPECT_TRUE(ModelName()->text().isEmpty());
  EXPECT_TRUE(Button("cmdReset")->isEnabled());
  ClickWidget(Button("cmdRefresh"));
  EXPECT_TRUE(Button("cmdReset")->isEnabled());
  EXPECT_FALSE(SettingsShown());
}

TEST_F(CommandStateTest, AnOutputClickEmptiesTheNameAndAnInputClickShowsItEmpty) {
  Select(InputList(), {0});
  QTest::keyClicks(ModelName(), "KEEP?");
  // An output click hides Settings and empties the name, and the next input click shows Settings
  // with the name still empty.
  Select(OutputList(), {0});
  EXPECT_FALSE(SettingsShown());
  EXPECT_TRUE(ModelName()->text().isEmpty());
  EXPECT_TRUE(Button("cmdReset")->isEnabled());  // emptying it was a change of the name
  Select(InputList(), {1});
  EXPECT_TRUE(SettingsShown());
  EXPECT_TRUE(ModelName()->text().isEmpty());
}

TEST_F(CommandStateTest, RefreshAndDriveAndFolderClicksEmptyTheNameAndHideSettings) {
  Select(InputList(), {0});
  QTest::keyClicks(ModelName(), "N");
  // A click on "sub" in the output folder list is enough to clear the name and both status panels.
  ClickText(OutputFolders(), "sub");
  EXPECT_FALSE(SettingsShown());
  EXPECT_TRUE(ModelName()->text().isEmpty());
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_TRUE(Panel(2).isEmpty());
  // The folder-list click only highlights: both sides stay where they were.
  EXPECT_EQ(window().OutputFolder(), HeldFolder(work()));
}

TEST_F(CommandStateTest, AFormatChoiceWithOutputEntriesSelectedClearsEverything) {
  Select(OutputList(), {0, 1});
  ASSERT_EQ(Commands(), kOutputSelection);
  ASSERT_EQ(Panel(1), QStringLiteral("2 selected files"));
  Choose("optMitsubishi");
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_TRUE(Panel(2).isEmpty());
  EXPECT_TRUE(SelectedRows(OutputList()).empty());
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  EXPECT_EQ(window().ChosenFormat(), ControllerFormat::Mitsubishi);
}

// Both outputs are removed and the lists are refreshed first. The output list is then empty, and
// new.ncd, written after that refresh, can only appear if the format choice reads the folder
// again.
TEST_F(CommandStateTest, AFormatChoiceWithAnEmptyOutputListStillReReadsIt) {
  std::filesystem::remove(work() / "a.ncd");
  std::filesystem::remove(work() / "b.ncd");
  ClickWidget(Button("cmdRefresh"));
  Select(InputList(), {0});
  WriteBytes(work() / "new.ncd", "");
  Choose("optSiemens");
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"new.ncd"}));
  // With no outputs the commands were left as they were.
  EXPECT_EQ(Commands(), kInputSelection);
}

TEST_F(CommandStateTest, TheHiddenUserDefineOptionEnablesEditAndOthersDisableIt) {
  Select(InputList(), {0});
  ASSERT_TRUE(SettingsShown());
  Option("optUserDef")->setChecked(true);  // no user can reach it: it is never shown
  EXPECT_TRUE(Button("cmdUserDef")->isEnabled());
  EXPECT_FALSE(SettingsShown());
  EXPECT_EQ(window().ChosenFormat(), ControllerFormat::UserDefine);
  Select(InputList(), {1});
  EXPECT_FALSE(SettingsShown());  // unchanged under UserDefine
  Choose("optSiemens");
  EXPECT_FALSE(Button("cmdUserDef")->isEnabled());
  // optUserDef is checked again so the Kavrel click is a switch away from UserDefine. That click
  // disables the edit command, and Settings shows because input row 1 is still selected.
  Option("optUserDef")->setChecked(true);
  Choose("optKavrel");
  EXPECT_FALSE(Button("cmdUserDef")->isEnabled());
  EXPECT_TRUE(SettingsShown());
}

}  // namespace
}  // namespace trelvane::test_support

// Convert pressed in the window: what it writes, what the window shows while
// and after it runs, and how a run ends when the window goes away under it.

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/given_files.h"
#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/program_view.h"
#ifndef _WIN32
#include "tests/support/flock_switch.h"
#endif

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

class ConvertTest : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    // The shipped templates, as a workshop installs them beside the program.
    for (const auto& file : fs::directory_iterator(fs::path(TRELVANE_SOURCE_DIR) / "templates")) {
      if (file.path().filename() != "CMakeLists.txt") fs::copy_file(file.path(), app() / file.path().filename());
    }
    fs::create_directories(in());
    fs::create_directories(out());
  }

 public:
  fs::path in() const { return work() / "in"; }
  fs::path out() const { return work() / "out"; }

  // The window opened with its input side on in/ and its output side on out/.
  void OpenOnInAndOut(Pump pump = Pump::EveryLine) {
    Open({WorkingDriveRoot()}, pump);
    OpenFolder(InputFolders(), "in");
    OpenFolder(OutputFolders(), "out");
  }

  QProgressBar* Bar() { return Control<QProgressBar>("ProgressBar1"); }
  QLabel* ProgressText() { return Control<QLabel>("lblProgressTxt"); }

  // Calls `during` on every move of the progress bar while Convert runs.
  void ConvertWhile(const std::function<void()>& during) {
    QMetaObject::Connection watch = QObject::connect(Bar(), &QProgressBar::valueChanged, Bar(), during);
    ClickWidget(Button("cmdTransfer"));
    QObject::disconnect(watch);
  }

  // What trelvane-cli writes for the same programs and templates.
  std::string CommandLineOutput(const std::string& format, const std::string& input) {
    TempDir folder;
    ProcessResult run = RunProgram(TRELVANE_CLI, {"convert", "-f", format, "-t", app().string(), "-o",
                                                  folder.path().string(), (in() / input).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(folder / (input.substr(0, input.size() - 4) + ".ncd"));
  }
};

// The lines of a program, without their terminators.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A program long enough that a run over it is still going when the test acts.
std::string LongProgram(int motionBlocks = 20000) {
  std::string text = "%\r\n:0001\r\nT1 M6\r\nG0 G90 Z50.\r\nG43 Z50. H1\r\nS9000 M3\r\n";
  for (int i = 0; i < motionBlocks; ++i) {
    text += "G1 X" + std::to_string(i % 97) + ". Y" + std::to_string(i % 89) + ".\r\n";
  }
  return text + "M30\r\n%\r\n";
}

TEST_F(ConvertTest, ConvertWritesWhatTheCommandLineWritesAndShowsItsProgress) {
  fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / "pocket.tap", in() / "pocket.tap");
  fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / "contour.tap", in() / "contour.tap");
  WriteLines(in() / "unselected.tap", {"G1 X1."});
  WriteBytes(out() / "old.ncd", "kept");
  OpenOnInAndOut();

  ClickWidget(Option("optFanuc"));
  Select(InputList(), {0, 1});  // contour.tap, pocket.tap
  ASSERT_EQ(Commands(), kInputSelection);
  const QString countBefore = Panel(1), bytesBefore = Panel(2);

  std::vector<int> values;
  bool shownWhileRunning = false, commandsOffWhileRunning = true;
  ModalAnswerer answerer;
  ConvertWhile([&] {
    values.push_back(Bar()->value());
    shownWhileRunning = shownWhileRunning || (Bar()->isVisible() && ProgressText()->isVisible());
    commandsOffWhileRunning = commandsOffWhileRunning && Commands() == kCleared;
  });

  EXPECT_EQ(ReadBytes(out() / "pocket.ncd"), CommandLineOutput("fanuc", "pocket.tap"));
  EXPECT_EQ(ReadBytes(out() / "contour.ncd"), CommandLineOutput("fanuc", "contour.tap"));
  EXPECT_EQ(FileNames(out()), (std::vector<std::string>{"contour.ncd", "old.ncd", "pocket.ncd"}));

  // One box at the end, then the output list re-read with nothing selected.
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, QStringLiteral("Post Result"));
  EXPECT_EQ(answerer.Boxes()[0].text, QStringLiteral("Successfully Convert"));
  EXPECT_EQ(ItemTexts(OutputList()), (QStringList{"contour.ncd", "old.ncd", "pocket.ncd"}));
  EXPECT_TRUE(SelectedRows(OutputList()).empty());

  // The bar moved up through each program while it and its label were shown,
  // and no command could start meanwhile; afterwards both are hidden again.
  ASSERT_GT(values.size(), 10u);
  EXPECT_GT(*std::max_element(values.begin(), values.end()), values.front());
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_TRUE(commandsOffWhileRunning);
  EXPECT_TRUE(Bar()->isHidden());
  EXPECT_TRUE(ProgressText()->isHidden());

  // Nothing else in the window changed: the input selection, Convert and the
  // summary of the programs that were converted stay.
  EXPECT_EQ(SelectedRows(InputList()), (std::vector<int>{0, 1}));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(Panel(1), countBefore);
  EXPECT_EQ(Panel(2), bytesBefore);
}

TEST_F(ConvertTest, TheRunTakesTheWindowsChoicesAsTheyAreWhenConvertIsPressed) {
  // Kavrel with a model name: the name reaches the header exactly as typed,
  // in UTF-8 as the command line gets it from a workshop's shell.
  fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / "pocket.tap", in() / "pocket.tap");
  OpenOnInAndOut();
  for (const std::string model : {"VMC 850", "Fr\xC3\xA4se \xC3\x98" "5"}) {
    SCOPED_TRACE(model);
    Select(InputList(), {0});
    ClickWidget(Button("cmdReset"));
    // Typed key by key; letters beyond ASCII come as a keyboard layout sends them.
    for (const QChar letter : QString::fromUtf8(model.c_str())) {
      QTest::sendKeyEvent(QTest::Click, ModelName(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
    ModalAnswerer answerer;
    ClickWidget(Button("cmdTransfer"));

    TempDir folder;
    ProcessResult run = RunProgram(TRELVANE_CLI, {"convert", "-f", "kavrel", "-m", model, "-t", app().string(),
                                                  "-o", folder.path().string(), (in() / "pocket.tap").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(out() / "pocket.ncd"), ReadBytes(folder / "pocket.ncd"));
    EXPECT_NE(ReadBytes(out() / "pocket.ncd").find(model), std::string::npos);
  }
}

// The most ordinary thing a machinist does: look at a converted program,
// then convert it again while it is still shown. A program over a megabyte
// is read as it is shown (on Windows let go of between reads), so the
// conversion replaces it there as here, says it converted, and the viewer
// goes on to show the new program.
TEST_F(ConvertTest, AProgramShownInTheViewerIsConvertedAgainAndTheViewerShowsTheNewOne) {
  WriteBytes(in() / "long.tap", LongProgram(90000));
  OpenOnInAndOut();
  ClickWidget(Option("optKavrel"));
  Select(InputList(), {0});
  {
    ModalAnswerer answerer;
    ClickWidget(Button("cmdTransfer"));
  }
  ASSERT_GT(fs::file_size(out() / "long.ncd"), 1024u * 1024u);
  Select(OutputList(), {0});
  frmView* viewer = View();
  ASSERT_NE(viewer, nullptr);
  auto* output = Find<ProgramView>(viewer, "txtViewOut");
  ASSERT_TRUE(output->program()->HeldOpen()) << "read as shown, not whole";
  const std::vector<std::string> kavrel = SplitLines(ReadBytes(out() / "long.ncd"));

  ClickWidget(Option("optFanuc"));
  Select(InputList(), {0});
  ModalAnswerer answerer;
  ClickWidget(Button("cmdTransfer"));
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith(QStringLiteral("Successfully Convert"))) << answerer.Texts().join('\n').toStdString();
  const std::string fanuc = ReadBytes(out() / "long.ncd");
  const std::vector<std::string> lines = SplitLines(fanuc);
  // The first line the Fanuc header writes otherwise than Kavrel's.
  std::size_t differs = 0;
  while (differs < lines.size() && differs < kavrel.size() && lines[differs] == kavrel[differs]) ++differs;
  ASSERT_LT(differs, lines.size());
  const QString newLine = QString::fromStdString(lines[differs]);
  EXPECT_EQ(output->LineText(differs), QString::fromStdString(kavrel[differs])) << "the old program until it is looked at";
  // The viewer looks at its program every few seconds and shows the new one.
  EXPECT_TRUE(QTest::qWaitFor([&] { return output->LineText(differs) == newLine; }, 20000))
      << output->LineText(differs).toStdString() << " still shown";
  output->program()->WaitUntilCounted();
  EXPECT_EQ(output->LineCount(), lines.size());
}

TEST_F(ConvertTest, AProgramThatCannotBeReadIsNamedAndTheOthersAreConverted) {
  WriteLines(in() / "a.tap", {"G1 X1."});
  WriteLines(in() / "b.tap", {"G1 X2."});
  OpenOnInAndOut();
  Select(InputList(), {0, 1});
  fs::remove(in() / "a.tap");  // gone between listing and Convert

  ModalAnswerer answerer;
  ClickWidget(Button("cmdTransfer"));

  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, QStringLiteral("Post Result"));
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QStringLiteral("a.tap"))) << answerer.Boxes()[0].text.toStdString();
  EXPECT_FALSE(answerer.Boxes()[0].text.contains(QStringLiteral("Successfully Convert")));
  EXPECT_EQ(FileNames(out()), std::vector<std::string>{"b.ncd"});
  EXPECT_EQ(ItemTexts(OutputList()), QStringList{"b.ncd"});
}

// A run that fails hundreds of programs names a screenful of them and counts
// the rest: the box's OK button stays on the screen.
TEST_F(ConvertTest, ManyFailedProgramsMakeABoxOfAScreenfulThatCountsTheRest) {
  constexpr int kPrograms = 400;
  for (int i = 0; i < kPrograms; ++i) WriteLines(in() / ("p" + std::to_string(1000 + i) + ".tap"), {"G1 X1."});
  OpenOnInAndOut();
  ClickRow(InputList(), 0, Qt::NoModifier);
  ClickRow(InputList(), kPrograms - 1, Qt::ShiftModifier);
  ASSERT_EQ(InputList()->selectedItems().size(), kPrograms);
  for (int i = 0; i < kPrograms; ++i) fs::remove(in() / ("p" + std::to_string(1000 + i) + ".tap"));

  ModalAnswerer answerer;
  ClickWidget(Button("cmdTransfer"));

  ASSERT_EQ(answerer.Boxes().size(), 1u);
  const QString& text = answerer.Boxes()[0].text;
  const int listed = NotOpenedListed(window().screen()->availableGeometry().height(),
                                     window().fontMetrics().lineSpacing());
  EXPECT_LE(text.count(QLatin1Char('\n')), listed + 4) << text.toStdString();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Could not convert 400 of 400 programs:"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("p1000.tap"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("more lines (Show Details lists them all)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("p1399.tap"))) << text.toStdString();  // the last lines stay
}

#ifndef _WIN32  // flock fails only through the POSIX test shim; folder_lock_test has Windows' own case
TEST_F(ConvertTest, AnOutputFolderThatCannotBeLockedIsWarnedOfInTheClosingMessage) {
  fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / "pocket.tap", in() / "pocket.tap");
  OpenOnInAndOut();
  ClickWidget(Option("optFanuc"));
  Select(InputList(), {0});
  ModalAnswerer answerer;
  const FlockFailure share(ENOLCK);  // a network share without locks

  ClickWidget(Button("cmdTransfer"));

  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].text.toStdString(),
            "Successfully Convert\n\nWarning: the folder \"" + out().string() +
                "\" could not be locked (No locks available); its programs were replaced without the lock, so a "
                "Convert or Modify writing there at the same time may have lost its work or this one's");
  EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(out() / "pocket.ncd"), CommandLineOutput("fanuc", "pocket.tap"));
}
#endif

// The run as users have it: the window takes the run's progress and its own
// events every 20 ms, not on every line as the other tests ask for. A
// program converts in a few milliseconds on a fast machine, so the screen
// here is slow: it takes 50 ms to draw the bar's first value and to handle
// the first four pumps of events, and the run is still going at each next
// interval.
TEST_F(ConvertTest, AtTheUsersPumpIntervalTheBarMovesThroughALongProgramAndTheBytesAreTheCommandLines) {
  WriteBytes(in() / "long.tap", LongProgram());
  OpenOnInAndOut(Pump::AsUsersRunIt);
  ClickWidget(Option("optFanuc"));
  Select(InputList(), {0});

  constexpr auto kSlowScreen = std::chrono::milliseconds(50);
  int pumps = 0;
  QTimer screen;  // due whenever the window's events run
  screen.setInterval(0);
  QObject::connect(&screen, &QTimer::timeout, [&] {
    if (!Bar()->isVisible()) return;  // before the run, or at its closing message
    if (++pumps <= 4) std::this_thread::sleep_for(kSlowScreen);
  });
  std::vector<int> values;
  QStringList labels;
  ModalAnswerer answerer;
  screen.start();
  ConvertWhile([&] {
    values.push_back(Bar()->value());
    labels << ProgressText()->text();
    if (values.size() == 1) std::this_thread::sleep_for(kSlowScreen);  // before the first line
  });
  screen.stop();

  EXPECT_EQ(ReadBytes(out() / "long.ncd"), CommandLineOutput("fanuc", "long.tap"));
  EXPECT_EQ(answerer.Texts(), QStringList({"Successfully Convert"}));
  EXPECT_GE(pumps, 4);
  EXPECT_LT(pumps, 1000) << "events let through on nearly every line, not once an interval";
  // The bar starts at 1 and moves up at every pump after the first (which
  // comes before the first line's progress), then to the last line.
  ASSERT_GE(values.size(), 5u);
  EXPECT_EQ(values.front(), 1);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  // The label names the program being converted.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& label) {
    return label.startsWith(QStringLiteral("long.tap is processing........"));
  })) << labels.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Bar()->isHidden());
  EXPECT_TRUE(ProgressText()->isHidden());
  EXPECT_EQ(Commands(), kInputSelection);
}

struct Interruption {
  const char* name;
  std::function<void(ConvertTest&)> act;
};

void PrintTo(const Interruption& interruption, std::ostream* os) { *os << interruption.name; }

class InterruptedConvertTest : public ConvertTest, public ::testing::WithParamInterface<Interruption> {};

// Closing the window or choosing Exit while a program is being written stops
// the run at once: the program it was writing keeps its old bytes, no
// temporary file stays behind and no box is left waiting for an answer.
TEST_P(InterruptedConvertTest, LeavesTheOldProgramAndNothingHalfWritten) {
  WriteBytes(in() / "long.tap", LongProgram());
  WriteBytes(out() / "long.ncd", "the program from yesterday");
  OpenOnInAndOut();
  Select(InputList(), {0});

  ModalAnswerer answerer;
  bool acted = false;
  ConvertWhile([&] {
    if (acted || Bar()->value() < 100) return;
    acted = true;
    GetParam().act(*this);
  });

  ASSERT_TRUE(acted);
  EXPECT_FALSE(window().IsRunInProgress());
  EXPECT_EQ(ReadBytes(out() / "long.ncd"), "the program from yesterday");
  EXPECT_EQ(FileNames(out()), std::vector<std::string>{"long.ncd"});
  EXPECT_TRUE(answerer.Boxes().empty());
  EXPECT_FALSE(window().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Window, InterruptedConvertTest,
    ::testing::Values(Interruption{"CloseBox", [](ConvertTest& test) { test.window().close(); }},
                      Interruption{"Exit", [](ConvertTest& test) { test.Control<QAction>("mnuItemExit")->trigger(); }}),
    [](const ::testing::TestParamInfo<Interruption>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace trelvane::test_support

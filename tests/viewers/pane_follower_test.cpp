#include "viewers/pane_follower.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "ui/window_style.h"
#include "viewers/program_view.h"
#include "viewers/program_view_bar.h"

namespace trelvane {
namespace {

using test_support::TempDir;
using test_support::WriteLines;

// A ".tap" and the ".ncd" made from it: the CAM start block swapped for a
// longer controller header, a block rewritten, the end block dropped. The
// raster repeats "G0 Z5." and "G0 X0. Y0." on every layer.
struct Pair {
  std::vector<std::string> tap;
  std::vector<std::string> ncd;
};

Pair Programs() {
  Pair p;
  p.tap = {"%", ":0001", "( FINISH )", "G91 G28 X0 Y0 Z0", "T1 M6", "G0 G90 X0. Y0.", "G43 Z25. H1", "S9000 M3"};
  p.ncd = {"%", "O0001", "( FANUC HEADER )", "G40 G49 G80", "G91 G28 Z0", "T1 M6", "G90 G54", "G0 X0. Y0.",
           "G43 Z250 H01", "M03 S9000", "M08", "G0 G90 X0. Y0.", "G43 Z25. H1"};
  for (int layer = 1; layer <= 40; ++layer) {
    for (const std::string& block : {std::string("G0 Z5."), std::string("G0 X0. Y0."),
                                     "G1 Z-" + std::to_string(layer) + ". F300", "X10. Y" + std::to_string(layer) + ".",
                                     "X0. Y" + std::to_string(layer) + "."}) {
      p.tap.push_back(block);
      // Layer 20's plunge is written otherwise in the ".ncd".
      p.ncd.push_back(layer == 20 && block.rfind("G1 Z", 0) == 0 ? "G1 Z-20. F900" : block);
    }
  }
  for (const char* last : {"G0 Z25.", "M5", "M30", "%"}) p.tap.push_back(last);
  for (const char* last : {"M09", "M05", "G91 G28 Z0", "M30", "%"}) p.ncd.push_back(last);
  return p;
}

class PaneFollowing : public test_support::WindowTest {
 protected:
  void SetUp() override {
    test_support::WindowTest::SetUp();
    window = std::make_unique<QWidget>();
    UsePlanFont(window.get());
    window->resize(520, 384);
    input = new ProgramView(window.get());
    input->setGeometry(16, 32, 465, 129);
    output = new ProgramView(window.get());
    output->setGeometry(16, 192, 465, 145);
    follower = new PaneFollower(input, output, window.get());
    const Pair p = Programs();
    WriteLines(dir / "P.tap", p.tap);
    WriteLines(dir / "P.ncd", p.ncd);
    input->ShowFile(dir / "P.tap");
    output->ShowFile(dir / "P.ncd");
    test_support::ShowAndActivate(window.get());
  }

  TempDir dir;
  std::unique_ptr<QWidget> window;
  ProgramView* input = nullptr;
  ProgramView* output = nullptr;
  PaneFollower* follower = nullptr;
};

TEST_F(PaneFollowing, TheOtherPaneShowsTheSameBlockAtTheSameHeight) {
  // Layer 30's "G0 Z5.", one of forty alike: its neighbours tell which.
  const std::uint64_t line = 8 + 29 * 5;
  input->GoToLine(LineIndex(line).Number());
  ASSERT_EQ(input->LineText(line), "G0 Z5.");
  EXPECT_EQ(output->Caret().line, line + 5);  // the header is five blocks longer
  EXPECT_EQ(output->LineText(output->Caret().line), "G0 Z5.");
  EXPECT_EQ(output->RowOfLine(output->Caret().line), input->RowOfLine(line));

  // Moving in the output moves the input back the same way.
  output->setFocus();
  QTest::keyClick(output, Qt::Key_Down);
  QTest::keyClick(output, Qt::Key_Down);
  EXPECT_EQ(input->Caret().line, line + 2);
  EXPECT_EQ(input->LineText(input->Caret().line), output->LineText(output->Caret().line));
}

TEST_F(PaneFollowing, ABlockWithoutATwinKeepsTheLastOffsetAndTheToggleStopsIt) {
  const std::uint64_t plunge = 8 + 19 * 5 + 2;  // layer 20's rewritten plunge
  input->GoToLine(LineNumber(plunge));                       // the block before it, which has a twin
  input->SetCaret({plunge, 0});
  ASSERT_EQ(input->LineText(plunge), "G1 Z-20. F300");
  EXPECT_EQ(output->Caret().line, plunge + 5);
  EXPECT_EQ(output->LineText(plunge + 5), "G1 Z-20. F900");

  // The start blocks have no twins either: the output stays near its top.
  input->SetCaret({2, 0});
  EXPECT_LT(output->Caret().line, 10u);

  follower->action()->trigger();
  EXPECT_FALSE(follower->enabled());
  const ProgramView::Place before = output->Caret();
  input->GoToLine(LineNumber(150));
  EXPECT_EQ(output->Caret(), before);
}

TEST_F(PaneFollowing, ScrollingOnePaneScrollsTheOther) {
  input->ScrollLineToRow(8 + 10 * 5, 0);
  EXPECT_EQ(output->LineText(output->TopLine()), input->LineText(input->TopLine()));
  EXPECT_EQ(output->TopLine(), input->TopLine() + 5);
}

// Programs too large to be read whole stay open and are read as they show.
// When one of them gets shorter under its pane, following cannot read the
// blocks it compares: that pane says why, naming its file, and the other
// pane says nothing.
struct ShrunkPaneCase {
  const char* name;
  bool inputShrinks;  // else the output does
};

void PrintTo(const ShrunkPaneCase& c, std::ostream* os) { *os << c.name; }

class PaneFollowingAShrunkProgram : public PaneFollowing, public ::testing::WithParamInterface<ShrunkPaneCase> {};

TEST_P(PaneFollowingAShrunkProgram, ThePaneWhoseFileCannotBeReadSaysWhy) {
  Pair p = Programs();
  for (int i = 1; i <= 70000; ++i) {
    const std::string block = "N" + std::to_string(i) + " G1 X1. Y1.";
    p.tap.push_back(block);
    p.ncd.push_back(block);
  }
  WriteLines(dir / "Big.tap", p.tap);
  WriteLines(dir / "Big.ncd", p.ncd);
  input->ShowFile(dir / "Big.tap");
  output->ShowFile(dir / "Big.ncd");
  follower->Reset();
  for (ProgramView* pane : {input, output}) {
    ASSERT_TRUE(pane->program()->HeldOpen());
    pane->program()->WaitUntilCounted();
  }
  ProgramView* shrunk = GetParam().inputShrinks ? input : output;
  ProgramView* other = GetParam().inputShrinks ? output : input;
  const std::filesystem::path path = shrunk->program()->path();
  std::filesystem::resize_file(path, 0);

  input->GoToLine(LineNumber(8 + 29 * 5 + 1));
  const QString said = shrunk->bar()->status()->text();
  EXPECT_TRUE(shrunk->bar()->isVisible());
  EXPECT_TRUE(said.contains(QString::fromStdString("cannot read \"" + path.string() + "\""))) << said.toStdString();
  EXPECT_TRUE(said.contains("while being shown")) << said.toStdString();
  EXPECT_FALSE(other->bar()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Shrunk, PaneFollowingAShrunkProgram,
    ::testing::Values(ShrunkPaneCase{"TheInputGotShorter", true}, ShrunkPaneCase{"TheOutputGotShorter", false}),
    [](const ::testing::TestParamInfo<ShrunkPaneCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane

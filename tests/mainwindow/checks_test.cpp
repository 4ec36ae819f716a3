// The checks seen from the window: a run whose programs have findings keeps
// its usual first line, counts the findings per program and lists them under
// Show Details; a model name that would break the Kavrel header is refused.

#include <QApplication>
#include <QMessageBox>

#include <string>
#include <vector>

#include "tests/mainwindow/frm_post_fixture.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

class ChecksInTheWindow : public FrmPostTest {
 protected:
  void SetUp() override {
    FrmPostTest::SetUp();
    WriteLines(app() / "fanuc.h", {"G43 Z H01", "M03 S"});
    WriteLines(app() / "fanuc.f", {"M30"});
    WriteLines(app() / "kavrel.h", {"O0001"});
    WriteLines(app() / "kavrel.f", {"M30"});
    WriteLines(work() / "P.tap", {"G0 G90 Z50.", "G1 X1.", "S12000 M3", "M30"});
  }

  // Converts P.tap with the format chosen, answering the closing message and
  // keeping its Show Details text.
  AnsweredBox ConvertP(const char* format, std::string* details = nullptr) {
    Open();
    Option(format)->click();
    Select(InputList(), {0});
    ModalAnswerer answerer;
    answerer.onSeen = [&](const AnsweredBox&) {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && details) {
        *details = box->detailedText().toStdString();
      }
    };
    ClickWidget(Button("cmdTransfer"));
    EXPECT_EQ(answerer.Boxes().size(), 1u);
    return answerer.Boxes().empty() ? AnsweredBox{} : answerer.Boxes()[0];
  }
};

TEST_F(ChecksInTheWindow, ClosingMessageKeepsItsFirstLineAndListsFindingsUnderDetails) {
  std::string details;
  const AnsweredBox box = ConvertP("optFanuc", &details);
  EXPECT_EQ(box.title, "Post Result");
  EXPECT_TRUE(box.text.startsWith("Successfully Convert\n")) << box.text.toStdString();
  EXPECT_TRUE(box.text.endsWith("P.tap: 2 findings")) << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_NE(details.find("P.tap:3: spindle line \"M03 S2000\""), std::string::npos) << details;
  EXPECT_NE(details.find("P.tap:3: block \"S12000 M3\" is cut to \"S\""), std::string::npos) << details;
  EXPECT_TRUE(fs::exists(work() / "P.ncd")) << "a finding does not stop the program being written";
}

TEST_F(ChecksInTheWindow, ARunFullOfMisfiresSaysHowManyFindingsItLeavesOut) {
  // Seven programs of 252 findings each (two per comment block): the first
  // five fill the thousand findings a run keeps, the last two are counted.
  fs::remove(work() / "P.tap");
  std::vector<std::string> program(126, "( COMMENT WITH S IN IT )");
  program.insert(program.begin(), "G0 G90 Z50.");
  program.push_back("M30");
  for (int i = 1; i <= 7; ++i) WriteLines(work() / ("Q" + std::to_string(i) + ".tap"), program);
  Open();
  Option("optFanuc")->click();
  Select(InputList(), {0, 1, 2, 3, 4, 5, 6});
  std::string details;
  ModalAnswerer answerer;
  answerer.onSeen = [&](const AnsweredBox&) {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      details = box->detailedText().toStdString();
    }
  };
  ClickWidget(Button("cmdTransfer"));
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  const std::string text = answerer.Boxes()[0].text.toStdString();
  EXPECT_EQ(text.rfind("Successfully Convert\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nQ5.tap: 252 findings\n... and 2 more programs with 504 findings\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Show Details lists 1000 of the 1764 findings; 764 are left out"), std::string::npos) << text;
  EXPECT_NE(details.find("\nQ5.tap: 52 findings more not listed\n"), std::string::npos);
  EXPECT_EQ(details.find("Q6.tap"), std::string::npos);
  EXPECT_EQ(details.substr(details.rfind('\n') + 1),
            "... and 504 more findings in 2 more programs not shown (at most 1000 findings are shown)");
}

TEST_F(ChecksInTheWindow, ACleanProgramClosesAsBeforeWithoutDetails) {
  WriteLines(work() / "P.tap", {"G0 G90 Z50.", "S1000 M3", "G1 X1.", "M30"});
  std::string details = "unset";
  const AnsweredBox box = ConvertP("optFanuc", &details);
  EXPECT_EQ(box.text, "Successfully Convert");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(details.empty()) << details;
}

TEST_F(ChecksInTheWindow, TheInputAndOutputViewerMarksTheLinesWithFindings) {
  // P.ncd as Fanuc writes it: the spindle line from "S12000 M3" is its line
  // 2, the cut block its line 4.
  ConvertP("optFanuc");
  Open();
  Option("optFanuc")->click();
  Select(OutputList(), {0});
  ModalAnswerer answerer;
  frmView* viewer = View();
  ASSERT_NE(viewer, nullptr);
  auto* input = Find<ProgramView>(viewer, QStringLiteral("txtViewIn"));
  auto* output = Find<ProgramView>(viewer, QStringLiteral("txtViewOut"));
  ASSERT_TRUE(input->MarkOf(2).has_value()) << "line 3 of P.tap";
  EXPECT_TRUE(input->MarkOf(2)->contains(QStringLiteral("spindle line \"M03 S2000\"")));
  EXPECT_FALSE(input->MarkOf(0).has_value());
  EXPECT_FALSE(input->MarkOf(1).has_value());
  EXPECT_TRUE(output->MarkOf(1).has_value()) << "the header's spindle line";
  EXPECT_TRUE(output->MarkOf(3).has_value()) << "the cut block";
  EXPECT_FALSE(output->MarkOf(0).has_value());
  viewer->close();
}

// A model name that would break the header's blocks is refused, naming what
// it holds, before anything is written: a control character, C0 and C1
// alike (a NEL, U+0085, is a line break to some controllers, a CSI, U+009B,
// a command to a terminal); a ")", which would end the Kavrel header's
// comment and leave the rest of the line to run; a "(", which would nest one.
TEST_F(ChecksInTheWindow, AModelNameThatWouldBreakTheHeaderIsRefusedNamingWhyBeforeAnythingIsWritten) {
  struct Model {
    QString text;
    const char* named;
  };
  for (const Model& model : {Model{QStringLiteral("A1\tG0 Z-50."), "The model name holds the control character U+0009"},
                             Model{QStringLiteral("A") + QChar(0x9B) + QStringLiteral("B"), "The model name holds the control character U+009B"},
                             Model{QStringLiteral("A") + QChar(0x85) + QStringLiteral("B"), "The model name holds the control character U+0085"},
                             Model{QStringLiteral("A) G0 Z-50. ("), "The model name holds \")\""},
                             Model{QStringLiteral("bracket (rev B"), "The model name holds \"(\""}}) {
    Open();
    Select(InputList(), {0});
    ModelName()->setText(model.text);
    ModalAnswerer answerer;
    ClickWidget(Button("cmdTransfer"));
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const std::string text = answerer.Boxes()[0].text.toStdString();
    EXPECT_NE(text.find(model.named), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing was converted."), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(work() / "P.ncd"));
  }
}

}  // namespace
}  // namespace trelvane::test_support

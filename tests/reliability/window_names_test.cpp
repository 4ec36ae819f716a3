// Programs whose names a shell would misread, converted and modified from the
// main window: the file lists show them, Convert and Modify write exactly
// what they would for any other name, and no name is ever run as a command.
// A name with a parenthesis, which would end or nest the Kavrel header's
// comment, is refused by Kavrel and converted by Fanuc, which writes no name.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "tests/mainwindow/frm_post_fixture.h"
#include "mainwindow/frm_modify.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

// Each holds no capital F or S and no "G1 ", so only the feed line changes.
const std::vector<std::string> kStems = {
    "blanks  and quotes 'q' \"d\"", "semi;colon && touch PWNED", "$(touch PWNED)", "`touch PWNED`",
    "-leading dash", "*glob?[ab]", "non-ascii \xc3\xa9 invalid \xff\xfe",
};

const std::string kParenthesisStem = "$(touch PWNED)";

std::string Program(const std::string& stem, const char* feed) {
  const std::string programNumber = stem == kParenthesisStem ? "O0001" : "O0001( " + stem + ".ncd )";
  return CrLf({"%", programNumber, "X3. Y4. F" + std::string(feed), "M30", "%"});
}

class WindowNamesTest : public FrmPostTest {};

TEST_F(WindowNamesTest, ConvertAndModifyFromTheWindowTreatThemAsNamesOnly) {
  for (const char* format : {"kavrel", "fanuc"}) {
    WriteLines(app() / (std::string(format) + ".h"), {"%", "O0001"});
    WriteLines(app() / (std::string(format) + ".f"), {"M30", "%"});
  }
  fs::create_directories(work() / "in");
  fs::create_directories(work() / "out");
  for (const std::string& stem : kStems) WriteLines(work() / "in" / (stem + ".tap"), {"%", "X3. Y4. F100", "M30"});
  Open();
  OpenFolder(InputFolders(), "in");
  OpenFolder(OutputFolders(), "out");
  ASSERT_EQ(InputList()->count(), static_cast<int>(kStems.size()));
  ClickRow(InputList(), 0);
  for (int row = 1; row < InputList()->count(); ++row) ClickRow(InputList(), row, Qt::ControlModifier);

  {
    ModalAnswerer answer;
    ClickWidget(Button("cmdTransfer"));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    const std::string text = answer.Boxes()[0].text.toStdString();
    EXPECT_EQ(text.rfind("Could not convert 1 of " + std::to_string(kStems.size()) + " programs:", 0), 0u) << text;
    EXPECT_NE(text.find(kParenthesisStem + ".tap: "), std::string::npos) << text;
    EXPECT_NE(text.find("its name holds \"(\""), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(work() / "out" / (kParenthesisStem + ".ncd")));
  ClickWidget(Option("optFanuc"));
  const QList<QListWidgetItem*> refused =
      InputList()->findItems(QString::fromStdString(kParenthesisStem + ".tap"), Qt::MatchExactly);
  ASSERT_EQ(refused.size(), 1);
  ClickRow(InputList(), InputList()->row(refused[0]));
  {
    ModalAnswerer answer;
    ClickWidget(Button("cmdTransfer"));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Successfully Convert"));
  }
  for (const std::string& stem : kStems) EXPECT_EQ(ReadBytes(work() / "out" / (stem + ".ncd")), Program(stem, "100")) << stem;

  ASSERT_EQ(OutputList()->count(), static_cast<int>(kStems.size()));
  ClickRow(OutputList(), 0);
  for (int row = 1; row < OutputList()->count(); ++row) ClickRow(OutputList(), row, Qt::ControlModifier);
  ClickWidget(Button("cmdModify"));
  frmModify* dialog = frmModify::Current();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(Find<QLineEdit>(dialog, QStringLiteral("txtModifyF")), QStringLiteral("800"));
  {
    ModalAnswerer answer;
    ClickWidget(Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk")));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Successfully Modify"));
  }
  for (const std::string& stem : kStems) EXPECT_EQ(ReadBytes(work() / "out" / (stem + ".ncd")), Program(stem, "800")) << stem;
  EXPECT_EQ(FileNames(work() / "out").size(), kStems.size());
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    EXPECT_NE(entry.path().filename().string().rfind("PWNED", 0), 0u) << "a name was run through a shell";
  }
}

}  // namespace
}  // namespace trelvane::test_support

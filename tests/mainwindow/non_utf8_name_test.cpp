// A program whose name is not valid UTF-8, as an old workshop PC writes it
// (Latin-1 "é" is the single byte E9): the file lists and every message that
// names it show it by one rule, one character per byte, whichever command
// fails on it.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

#include "mainwindow/frm_modify.h"
#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

class NonUtf8NameTest : public FrmPostTest {
 protected:
  const std::string stem = "P\xE9";
  const QString shown = QStringLiteral("P\u00E9");

  fs::path in() const { return work() / "in"; }
  fs::path out() const { return work() / "out"; }

  // Replaces the output program with a folder of its name, which every
  // command fails on, root or not.
  void PutAFolderInPlaceOfTheProgram() {
    fs::remove(out() / (stem + ".ncd"));
    fs::create_directory(out() / (stem + ".ncd"));
  }

  // Puts a converted program where the folder was, and Refresh lists it.
  void PutTheProgramBack() {
    fs::remove(out() / (stem + ".ncd"));
    WriteLines(out() / (stem + ".ncd"), {"X1. Y2. F100"});
    ClickWidget(Button("cmdRefresh"));
    EXPECT_EQ(ItemTexts(OutputList()), QStringList({shown + ".ncd"}));
  }

  // A command's failure message, checked to name the program as the lists do.
  static void ExpectNamed(const AnsweredBox& box, const QString& name) {
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.text.contains(name + QLatin1Char(':'))) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains(QChar::ReplacementCharacter)) << box.text.toStdString();
  }
};

TEST_F(NonUtf8NameTest, ConvertDeleteAndModifyNameItAsTheListsShowIt) {
  WriteLines(app() / "fanuc.h", {"%"});
  WriteLines(app() / "fanuc.f", {"M30", "%"});
  fs::create_directories(in());
  fs::create_directories(out() / (stem + ".ncd"));  // in the way of Convert's output
  WriteLines(in() / (stem + ".tap"), {"%", "G1 X1. F100", "M30"});
  Open();
  OpenFolder(InputFolders(), "in");
  OpenFolder(OutputFolders(), "out");
  ClickWidget(Option("optFanuc"));
  ASSERT_EQ(ItemTexts(InputList()), QStringList({shown + ".tap"}));

  {
    SCOPED_TRACE("Convert");
    Select(InputList(), {0});
    ModalAnswerer answer;
    ClickWidget(Button("cmdTransfer"));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    ExpectNamed(answer.Boxes()[0], shown + ".tap");
  }

  PutTheProgramBack();

  {
    SCOPED_TRACE("Modify");
    Select(OutputList(), {0});
    ClickWidget(Button("cmdModify"));
    frmModify* dialog = frmModify::Current();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Find<QLineEdit>(dialog, QStringLiteral("txtModifyF")), QStringLiteral("800"));
    PutAFolderInPlaceOfTheProgram();
    ModalAnswerer answer;
    ClickWidget(Find<QPushButton>(dialog, QStringLiteral("cmdModifyOk")));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    ExpectNamed(answer.Boxes()[0], shown + ".ncd");
  }

  PutTheProgramBack();

  {
    SCOPED_TRACE("Delete");
    Select(OutputList(), {0});
    PutAFolderInPlaceOfTheProgram();
    ModalAnswerer answer;
    ClickWidget(Button("cmdDelete"));  // the question is answered OK, then the failure is reported
    ASSERT_EQ(answer.Boxes().size(), 2u) << answer.Texts().join('\n').toStdString();
    ExpectNamed(answer.Boxes()[1], shown + ".ncd");
  }
  EXPECT_TRUE(fs::is_directory(out() / (stem + ".ncd")));
}

}  // namespace
}  // namespace trelvane::test_support

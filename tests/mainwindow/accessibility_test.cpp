// What a screen reader hears of the main window: the selection summary and
// the run's status line as they read on screen, each drive list by its side,
// and folder trees without a meaningless column header.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>

#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

// Everything the accessibility tree says of a widget: its name, value and description.
QString Heard(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  if (node == nullptr) return QStringLiteral("<nothing>");
  return node->text(QAccessible::Name) + QLatin1Char('|') + node->text(QAccessible::Value) + QLatin1Char('|') +
         node->text(QAccessible::Description);
}

// The names of the tree's children that are not its rows: column headers.
QStringList HeaderNames(QWidget* tree) {
  QStringList names;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(tree);
  for (int i = 0; node != nullptr && i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child != nullptr && child->role() == QAccessible::ColumnHeader) names << child->text(QAccessible::Name);
  }
  return names;
}

class Accessibility : public FrmPostTest {};

TEST_F(Accessibility, TheSummaryPanelsAreHeardAsTheyRead) {
  WriteLines(work() / "A.tap", {"G1 X1."});
  WriteLines(work() / "B.tap", {"G1 X2.", "G1 X3."});
  Open();
  Select(InputList(), {0, 1});
  auto* count = Control<QLabel>("StatusBar1Panel1");
  auto* size = Control<QLabel>("StatusBar1Panel2");
  ASSERT_EQ(count->text(), QStringLiteral("2 selected files"));
  EXPECT_TRUE(Heard(count).contains(QStringLiteral("2 selected files"))) << Heard(count).toStdString();
  EXPECT_TRUE(Heard(size).contains(size->text())) << Heard(size).toStdString();
  for (const char* name : {"StatusBar1Panel3", "StatusBar1Panel4"}) {
    auto* clock = Control<QLabel>(name);
    EXPECT_TRUE(Heard(clock).contains(clock->text())) << name << ": " << Heard(clock).toStdString();
  }
}

TEST_F(Accessibility, EachDriveListSaysItsSideAndFoldersHaveNoNumberedHeader) {
  Open();
  for (const char* name : {"drvIn", "drvOut"}) {
    const QString heard = Heard(Control<QComboBox>(name));
    EXPECT_TRUE(heard.startsWith(name == std::string("drvIn") ? QStringLiteral("Input Source drive")
                                                               : QStringLiteral("Output Destination drive")))
        << heard.toStdString();
  }
  for (const char* name : {"dirIn", "dirOut"}) {
    for (const QString& header : HeaderNames(Control<QWidget>(name))) {
      bool number = false;
      header.toInt(&number);
      EXPECT_FALSE(number || header.isEmpty()) << name << " exposes the header \"" << header.toStdString() << "\"";
    }
  }
}

}  // namespace
}  // namespace trelvane::test_support

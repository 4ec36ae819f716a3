// What a screen reader hears of the main window: the selection summary and
// the run's status line as they read on screen, each drive list by its side
// and its drive, folder trees without a meaningless column header, and every
// control of the window and its dialogs by what it shows.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>

#include "mainwindow/frm_modify.h"
#include "viewers/frm_about.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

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

// A caption as a screen reader should say it: without its keyboard mark,
// up to a colon or a parenthesis ("Feedrate ( F ) :" is the Feedrate field).
QString Caption(QString text) {
  text.remove(QLatin1Char('&'));
  const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[:(]")));
  if (cut >= 0) text.truncate(cut);
  return text.simplified();
}

bool Says(const QString& heard, const QString& shown) {
  return heard.contains(shown, Qt::CaseInsensitive);
}

// Every control of `window` a user can reach with the keyboard or the mouse,
// shown now, that a screen reader does not name, or names without what the
// control shows: its caption, its chosen entry, its text, the label before it.
QStringList Unheard(QWidget* window) {
  QStringList unheard;
  QList<QWidget*> controls = window->findChildren<QWidget*>();
  controls.prepend(window);
  for (QWidget* control : controls) {
    if (!control->isVisibleTo(window) || control->focusPolicy() == Qt::NoFocus) continue;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    const QString id = window->objectName() + QLatin1Char('/') +
                       (control->objectName().isEmpty() ? QLatin1String(control->metaObject()->className())
                                                        : control->objectName());
    if (node == nullptr) {
      unheard << id + QStringLiteral(": not in the accessibility tree");
      continue;
    }
    const QString name = node->text(QAccessible::Name);
    const QString heard = name + QLatin1Char(' ') + node->text(QAccessible::Value);
    QStringList shown;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) shown << Caption(button->text());
    if (auto* list = qobject_cast<QComboBox*>(control)) {
      // The chosen entry is the name's to carry: a reader speaks the name of a drop-down list.
      if (!Says(name, list->currentText())) unheard << id + QStringLiteral(": the name \"") + name +
                                                         QStringLiteral("\" leaves out the chosen \"") +
                                                         list->currentText() + QLatin1Char('"');
    }
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
      if (node->text(QAccessible::Value) != field->text()) unheard << id + QStringLiteral(": its text is not its value");
    }
    if (auto* box = qobject_cast<QGroupBox*>(control)) shown << Caption(box->title());
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (label->buddy() == control && label->isVisibleTo(window)) shown << Caption(label->text());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
      // The entry with the focus is heard as what it shows.
      const QModelIndex current = view->currentIndex();
      if (current.isValid()) {
        bool found = false;
        for (int i = 0; i < node->childCount() && !found; ++i) {
          QAccessibleInterface* child = node->child(i);
          found = child != nullptr && child->text(QAccessible::Name) == current.data().toString();
        }
        if (!found) unheard << id + QStringLiteral(": its current entry is not heard");
      }
    }
    if (name.trimmed().isEmpty()) {
      unheard << id + QStringLiteral(": no name");
      continue;
    }
    for (const QString& text : shown) {
      // A caption of signs alone ("x" drawn as a cross) needs a name, not the sign.
      if (text.contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]"))) && !Says(heard, text)) {
        unheard << id + QStringLiteral(": heard as \"") + heard + QStringLiteral("\", shown as \"") + text +
                       QLatin1Char('"');
      }
    }
  }
  return unheard;
}

void ExpectAllHeard(QWidget* window) {
  const QStringList unheard = Unheard(window);
  EXPECT_TRUE(unheard.isEmpty()) << unheard.join(QLatin1Char('\n')).toStdString();
}

class ControlsHeard : public FrmPostTest {};

TEST_F(ControlsHeard, EveryControlOfTheWindowAndItsDialogsIsHeardAsItIsShown) {
  WriteLines(work() / "A.tap", {"%", "G0 G90 Z50.", "G97 S1000 M3", "G1 X1."});
  WriteLines(work() / "A.ncd", {"O0001", "G1 X1."});
  WriteLines(app() / "kavrel.h", {"O0001"});
  WriteLines(app() / "kavrel.f", {"M30"});
  Open();
  Select(InputList(), {0});  // the Settings frame shows
  ASSERT_TRUE(SettingsShown());
  ExpectAllHeard(&window());

  // The dialogs and viewers, as they open from the window.
  ClickWidget(Button("cmdFormat"));
  ASSERT_NE(frmFormatView::Current(), nullptr);
  ExpectAllHeard(frmFormatView::Current());
  window().findChild<QAction*>(QStringLiteral("mnuItemAbout"))->trigger();
  ASSERT_NE(frmAbout::Current(), nullptr);
  ExpectAllHeard(frmAbout::Current());
  Select(OutputList(), {0});
  ClickWidget(Button("cmdModify"));
  ASSERT_NE(frmModify::Current(), nullptr);
  ExpectAllHeard(frmModify::Current());
  frmModify::Current()->close();
  Select(OutputList(), {0});
  frmView* viewer = View();
  ASSERT_NE(viewer, nullptr);
  auto* input = Find<ProgramView>(viewer, "txtViewIn");
  input->OpenFindBar();  // its field, buttons and close sign
  viewer->SetCompareShown(true);
  ExpectAllHeard(viewer);
}

}  // namespace
}  // namespace trelvane::test_support

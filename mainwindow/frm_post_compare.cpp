// The compare view's way in from the main window. A program of either file
// list, right-clicked (or with its context menu asked for from the keyboard),
// or current in its list when Ctrl+L is pressed there, opens the input and
// output viewer on it and its partner of the same stem on the other side,
// with the compare view on. Unlike View this is no command on the selection:
// the selection, the file commands and the status bar stay as they are.

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <string>

#include "conversion/viewed_files.h"
#include "mainwindow/file_list.h"
#include "mainwindow/frm_post.h"
#include "ui/qt_text.h"
#include "viewers/frm_view.h"

namespace trelvane {
namespace {

// What the action says: with the program's name in its menu ("&" in a name
// shown as it is), without one for its key.
QString CompareText(bool input, const QString& name = QString()) {
  QString shown = name;
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  const QString what = name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(shown);
  return input ? frmPost::tr("&Compare%1 with Its Converted Program").arg(what)
               : frmPost::tr("&Compare%1 with Its Input Program").arg(what);
}

}  // namespace

void frmPost::ConnectCompare() {
  const auto connectList = [this](FileList* list, const char* name) {
    const bool input = list == filListIn;
    auto* compare = new QAction(CompareText(input), list);
    compare->setObjectName(QLatin1String(name));
    // The viewer's own key for its compare view; here only while the list has the focus.
    compare->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    compare->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(compare);
    connect(compare, &QAction::triggered, this, [this, list, compare] {
      // From the menu, the program it was opened on; from the key, the current one.
      const QVariant asked = compare->data();
      if (asked.isValid()) {
        CompareProgram(*list, asked.toByteArray().toStdString());
      } else if (list->currentRow() >= 0) {
        CompareProgram(*list, list->Entries()[static_cast<size_t>(list->currentRow())].name);
      }
    });
    connect(list, &FileList::MenuRequested, this, [list, compare, input](int index, const QPoint& at) {
      // The program is held by its name: the list may be re-read while the menu is open.
      const std::string program = list->Entries()[static_cast<size_t>(index)].name;
      compare->setText(CompareText(input, list->EntryName(index)));
      compare->setData(QByteArray::fromStdString(program));
      QMenu menu(list);
      menu.addAction(compare);
      menu.exec(at);
      compare->setData(QVariant());
      compare->setText(CompareText(input));
    });
    return compare;
  };
  mnuCompareIn = connectList(filListIn, "mnuCompareIn");
  mnuCompareOut = connectList(filListOut, "mnuCompareOut");
}

void frmPost::CompareProgram(const FileList& list, const std::string& name) {
  const bool input = &list == filListIn;
  const FileList& other = input ? *filListOut : *filListIn;
  const ChosenPrograms programs =
      ChooseComparedPrograms(input ? ProgramSide::kInput : ProgramSide::kOutput, TextPath(list.Folder()), name,
                             TextPath(other.Folder()), other.Entries());
  // The conversion the window would make now, as View traces it.
  const ConversionSettings settings = ViewedSettings();
  if (frmView* viewer = frmView::ShowCompared(programs, settings)) MarkFindings(*viewer, programs, settings);
}

}  // namespace trelvane

#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <vector>

#include "shop/entry.h"

namespace trelvane {

// The files of one folder whose names match a pattern such as "*.tap" (letter
// case does not count), sorted by name, with extended multiple selection.
// Click is raised on every change of the selection that the user makes with
// the mouse or the keyboard, and never when the list is re-read. The right
// mouse button leaves the selection as it is: it asks for the entry's
// context menu (MenuRequested), as do the menu key and Shift+F10 for the
// current entry.
class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(const QString& pattern, QWidget* parent = nullptr);

  // The folder whose files the list shows (a full path).
  const QString& Folder() const { return folder_; }

  int EntryCount() const { return count(); }
  QString EntryName(int index) const;
  bool IsSelected(int index) const;
  bool AnySelected() const;
  // The rows selected, in order: one pass over the selection, where asking
  // IsSelected of every row costs a search of the selection each.
  std::vector<int> SelectedRows() const;

  // The folder joined with the entry's name.
  QString EntryPath(int index) const;

  // Every entry in list order with its selected flag, names exactly as the
  // file system holds them: what a command takes when it starts.
  std::vector<Entry> Entries() const;

  // Re-reads the folder; afterwards nothing is selected. When the folder
  // cannot be read the list is left empty, `reason` says why and the result
  // is false.
  bool Refresh(QString* reason = nullptr);

  // Points the list at another folder and reads it, as Refresh does.
  bool SetFolder(const QString& folder, QString* reason = nullptr);

  // Selects the entries named in `names` (file names as the file system
  // holds them) and no other, without raising Click, and brings the first
  // into view: a window that selects for the user then runs the click's
  // handler itself. Gives the names the list does not hold.
  std::vector<std::filesystem::path> SelectEntries(const std::vector<std::filesystem::path>& names);

 signals:
  void Click();
  // The context menu of entry `index` is asked for, to be shown at
  // `globalPos`: the entry under the mouse, or the current one from the
  // keyboard. Not raised where there is no entry.
  void MenuRequested(int index, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnSelectionChanged();

  QRegularExpression matcher_;
  QString folder_;
  bool rereading_ = false;
};

}  // namespace trelvane

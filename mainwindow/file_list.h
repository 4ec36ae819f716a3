#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QRegularExpression>
#include <QString>
#include <vector>

#include "conversion/entry.h"

namespace trelvane {

// The files of one folder whose names match a pattern such as "*.tap" (letter
// case does not count), sorted by name, with extended multiple selection.
// Click is raised on every change of the selection that the user makes with
// the mouse or the keyboard, and never when the list is re-read.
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

 signals:
  void Click();

 private:
  void OnSelectionChanged();

  QRegularExpression matcher_;
  QString folder_;
  bool rereading_ = false;
};

}  // namespace trelvane

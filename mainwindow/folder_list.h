#pragma once

#include <QString>
#include <QTreeWidget>

namespace trelvane {

// The classic folder list: the chain of folders from the root down to the
// current folder, each one step further in, and the current folder's
// subfolders under it. Highlighting an entry (a click, or moving the highlight
// with the keyboard) raises Click and leaves the current folder as it is;
// opening an entry (a double click, or Enter) makes it the current folder and
// raises Change.
class FolderList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FolderList(QWidget* parent = nullptr);

  // The current folder, a full path.
  const QString& Path() const { return path_; }

  // Makes `folder` the current folder and raises Change when it differs from
  // the one before. When the folder cannot be read the list stays where it
  // was, `reason` says why and the result is false.
  bool SetPath(const QString& folder, QString* reason = nullptr);

  // The folder of the highlighted entry, empty when none is.
  QString HighlightedPath() const;

 signals:
  void Click();
  void Change();
  // The user opened a folder that cannot be read; the list stays where it was.
  void OpenFailed(const QString& folder, const QString& reason);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The chain is always open: no expand or collapse marks beside it.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

 private:
  void Open(QTreeWidgetItem* entry);

  QString path_;
};

}  // namespace trelvane

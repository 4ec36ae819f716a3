#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace trelvane {

// A drop-down list of the drives (on Windows the drive letters, elsewhere the
// roots of the mounted file systems). Change is raised when the user chooses
// another drive than the one chosen before.
class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // `roots` as SystemDriveRoots gives them; the drive holding `folder` is chosen.
  DriveList(const QStringList& roots, const QString& folder, QWidget* parent = nullptr);

  // The root of the chosen drive ("/", "/media/usb", "C:/").
  QString Drive() const;

  // Chooses the drive that holds `folder` without raising Change: the list
  // follows a folder list that has moved onto another file system.
  void ShowDriveOf(const QString& folder);

 signals:
  void Change();

 private:
  void OnActivated(int index);

  QStringList roots_;
  int chosen_ = -1;
};

}  // namespace trelvane

#include "mainwindow/drive_list.h"

#include <QDir>
#include <QStorageInfo>

#include "mainwindow/drive_roots.h"

namespace trelvane {
namespace {

// "c: [SYSTEM]" on Windows, "/media/usb [KEY]" elsewhere: the root and, when
// the volume has one, its label.
QString DriveCaption(const QString& root) {
  QString caption = QDir::toNativeSeparators(root);
#ifdef _WIN32
  caption = caption.left(2).toLower();
#endif
  QStorageInfo volume(root);
  if (volume.isValid() && !volume.name().isEmpty()) caption += QStringLiteral(" [%1]").arg(volume.name());
  return caption;
}

}  // namespace

DriveList::DriveList(const QStringList& roots, const QString& folder, QWidget* parent)
    : QComboBox(parent), roots_(roots) {
  for (const QString& root : roots_) addItem(DriveCaption(root), root);
  ShowDriveOf(folder);
  connect(this, &QComboBox::activated, this, &DriveList::OnActivated);
}

QString DriveList::Drive() const {
  return chosen_ >= 0 ? roots_.at(chosen_) : QString();
}

void DriveList::ShowDriveOf(const QString& folder) {
  int index = static_cast<int>(roots_.indexOf(RootOf(folder, roots_)));
  if (index < 0) return;
  chosen_ = index;
  setCurrentIndex(index);
}

void DriveList::OnActivated(int index) {
  if (index == chosen_) return;
  chosen_ = index;
  emit Change();
}

}  // namespace trelvane

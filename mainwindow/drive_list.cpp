#include "mainwindow/drive_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// What a screen reader hears of a drive list. Qt's own interface for a
// drop-down list gives its current item as the name on Linux ("/"), which
// does not say which side it is on; a name of the side alone
// ("Input Source drive") leaves out the drive, since a reader speaks the
// name of a drop-down list without children and not its value. So the name
// is both, "Input Source drive: /media/usb [KEY]", and the value the drive.
class DriveListAccessible : public QAccessibleWidget {
 public:
  explicit DriveListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    const auto* list = static_cast<const QComboBox*>(widget());
    if (t == QAccessible::Name) {
      return list->currentText().isEmpty() ? list->accessibleName()
                                           : list->accessibleName() + QStringLiteral(": ") + list->currentText();
    }
    if (t == QAccessible::Value) return list->currentText();
    return QAccessibleWidget::text(t);
  }
};

// Tells a screen reader that the chosen drive, and so the name, changed.
void SayDriveChanged(QComboBox* list) {
  QAccessibleEvent name(list, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  QAccessibleValueChangeEvent value(list, list->currentText());
  QAccessible::updateAccessibility(&value);
}

QAccessibleInterface* DriveListFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("trelvane::DriveList") && object->isWidgetType()) {
    return new DriveListAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

DriveList::DriveList(const QStringList& roots, const QString& folder, QWidget* parent)
    : QComboBox(parent), roots_(roots) {
  static const bool factoryInstalled = (QAccessible::installFactory(DriveListFactory), true);
  (void)factoryInstalled;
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
  const bool changed = index != chosen_ || index != currentIndex();
  chosen_ = index;
  setCurrentIndex(index);
  if (changed) SayDriveChanged(this);
}

void DriveList::OnActivated(int index) {
  if (index == chosen_) return;
  chosen_ = index;
  SayDriveChanged(this);
  emit Change();
}

}  // namespace trelvane

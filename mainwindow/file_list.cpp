#include "mainwindow/file_list.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <system_error>

#include "ui/qt_text.h"

namespace trelvane {
namespace {

constexpr int kNativeNameRole = Qt::UserRole;

struct Listed {
  QString name;
  QByteArray native;
};

// Windows' file lists order names without regard to case; ties keep a stable
// order so two names differing only in case never swap between refreshes.
bool ByName(const Listed& a, const Listed& b) {
  int folded = QString::compare(a.name, b.name, Qt::CaseInsensitive);
  if (folded != 0) return folded < 0;
  return a.native < b.native;
}

// The right button selects nothing: a selection of several programs stays
// whole while one of them is asked about, and no Click re-reads the other list.
bool TakeRightButton(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return false;
  event->accept();
  return true;
}

}  // namespace

FileList::FileList(const QString& pattern, QWidget* parent)
    : QListWidget(parent),
      matcher_(QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive)) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemSelectionChanged, this, &FileList::OnSelectionChanged);
}

void FileList::OnSelectionChanged() {
  if (!rereading_) emit Click();
}

void FileList::mousePressEvent(QMouseEvent* event) {
  if (!TakeRightButton(event)) QListWidget::mousePressEvent(event);
}

void FileList::mouseReleaseEvent(QMouseEvent* event) {
  if (!TakeRightButton(event)) QListWidget::mouseReleaseEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!TakeRightButton(event)) QListWidget::mouseDoubleClickEvent(event);
}

void FileList::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() == QContextMenuEvent::Mouse) {
    // A mouse's menu comes through the viewport, in its coordinates.
    if (QListWidgetItem* entry = itemAt(event->pos())) emit MenuRequested(row(entry), event->globalPos());
    return;
  }
  // From the keyboard: the current entry, under its row.
  if (QListWidgetItem* entry = currentItem()) {
    scrollToItem(entry);
    emit MenuRequested(row(entry), viewport()->mapToGlobal(visualItemRect(entry).bottomLeft()));
  }
}

void FileList::keyPressEvent(QKeyEvent* event) {
  // The platform turns the menu key into a context menu; Shift+F10 is
  // turned into one here.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()), event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  QListWidget::keyPressEvent(event);
}

QString FileList::EntryName(int index) const {
  return item(index)->text();
}

bool FileList::IsSelected(int index) const {
  return item(index)->isSelected();
}

bool FileList::AnySelected() const {
  return selectionModel()->hasSelection();
}

std::vector<int> FileList::SelectedRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

QString FileList::EntryPath(int index) const {
  return PathText(TextPath(folder_) / NativeNamePath(item(index)->data(kNativeNameRole).toByteArray()));
}

std::vector<Entry> FileList::Entries() const {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) {
    entries.push_back({NativeNameBytes(item(i)->data(kNativeNameRole).toByteArray()), false});
  }
  for (int row : SelectedRows()) entries[static_cast<size_t>(row)].selected = true;
  return entries;
}

std::vector<std::filesystem::path> FileList::SelectEntries(const std::vector<std::filesystem::path>& names) {
  // One look-up table of the list, and the selection made in one step of
  // whole runs of rows: 10,000 programs given cost as little as one each.
  QHash<QByteArray, int> rows;
  rows.reserve(count());
  for (int i = 0; i < count(); ++i) rows.insert(item(i)->data(kNativeNameRole).toByteArray(), i);
  std::vector<std::filesystem::path> missing;
  std::vector<int> chosen;
  for (const std::filesystem::path& name : names) {
    const auto found = rows.constFind(NativeName(name));
    if (found != rows.constEnd()) {
      chosen.push_back(found.value());
    } else {
      missing.push_back(name);
    }
  }
  std::vector<int> ordered = chosen;
  std::sort(ordered.begin(), ordered.end());
  QItemSelection selection;
  for (std::size_t i = 0; i < ordered.size();) {
    std::size_t j = i;
    while (j + 1 < ordered.size() && ordered[j + 1] <= ordered[j] + 1) ++j;
    selection.select(model()->index(ordered[i], 0), model()->index(ordered[j], 0));
    i = j + 1;
  }
  rereading_ = true;  // the window's doing, not a Click
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!chosen.empty()) {
    setCurrentItem(item(chosen.front()), QItemSelectionModel::NoUpdate);
    scrollToItem(item(chosen.front()));
  }
  rereading_ = false;
  return missing;
}

bool FileList::SetFolder(const QString& folder, QString* reason) {
  folder_ = folder;
  return Refresh(reason);
}

bool FileList::Refresh(QString* reason) {
  namespace fs = std::filesystem;
  std::vector<Listed> found;
  std::error_code error;
  fs::directory_iterator it(TextPath(folder_), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const QByteArray native = NativeName(it->path().filename());
    QString text = NativeNameText(native);
    // Names beginning with a point are hidden files on this platform; the
    // workshop's programs never are.
    if (text.startsWith(QLatin1Char('.')) || !matcher_.match(text).hasMatch()) continue;
    std::error_code status;
    if (!it->is_regular_file(status)) continue;  // folders, devices, broken links
    found.push_back({text, native});
  }
  if (error) found.clear();
  std::sort(found.begin(), found.end(), ByName);

  // Re-reading drops the selection; that is the window's doing, not a Click.
  rereading_ = true;
  clear();
  for (const Listed& file : found) {
    auto* entry = new QListWidgetItem(file.name, this);
    entry->setData(kNativeNameRole, file.native);
  }
  rereading_ = false;

  if (error) {
    if (reason) *reason = TextForDisplay(error.message());
    return false;
  }
  return true;
}

}  // namespace trelvane

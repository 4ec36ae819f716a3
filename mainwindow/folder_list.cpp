/*
 * Builds a one-column tree of the chain of folders from the root down to the current folder, each
 * nested under the one before, with the current folder's visible subfolders under the last link.
 * SetPath reads the subfolders before touching the tree, so a failed read leaves the entries and
 * path_ as they were. Each entry keeps its full path under kPathRole, which Open hands back to
 * SetPath. The mouse and key handlers raise Click when the highlight moves, and open an entry on a
 * left double click or Enter.
 */
#include "mainwindow/folder_list.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>
#include <system_error>

#include "ui/qt_text.h"

namespace trelvane {
namespace {

constexpr int kPathRole = Qt::UserRole;

struct Folder {
  QString name;
  QString path;
};

// The folders from the root down to `folder`, the root first.
std::vector<Folder> Chain(const QString& folder) {
  std::vector<Folder> chain;
  QDir dir(folder);
  for (;;) {
    QString path = dir.absolutePath();
    // The root is shown by its full path with native separators, other folders by their own name.
    QString name = dir.isRoot() ? QDir::toNativeSeparators(path) : dir.dirName();
    chain.push_back({name, path});
    // Stops at the root, or when cdUp fails, so the loop always ends.
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  // Gathered from the folder upwards; reversed so the root comes first.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The subfolders of `folder`, sorted by name; false when it cannot be read.
bool Subfolders(const QString& folder, std::vector<Folder>& found, QString* reason) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(TextPath(folder), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    QString name = NativeNameText(NativeName(it->path().filename()));
    if (name.startsWith(QLatin1Char('.'))) continue;  // hidden on this platform
    std::error_code status;
    if (!it->is_directory(status)) continue;
    found.push_back({name, PathText(it->path())});
  }
  if (error) {
    if (reason) *reason = TextForDisplay(error.message());
    return false;
  }
  std::sort(found.begin(), found.end(), [](const Folder& a, const Folder& b) {
    int folded = QString::compare(a.name, b.name, Qt::CaseInsensitive);
    // Names equal but for case fall back to a case-sensitive order, so "Data" and "data" keep a
    // fixed order.
    return folded != 0 ? folded < 0 : a.name < b.name;
  });
  return true;
}

}  // namespace

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Hidden, yet assistive technology still lists the header: a name that
  // says what the column holds, not Qt's "1".
  setHeaderLabel(QStringLiteral("Folders"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setIndentation(10);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
}

bool FolderList::SetPath(const QString& folder, QString* reason) {
  // Cleaned and absolute, so "x/../y" and "y/" compare equal to path_; reopening the current
  // folder does nothing and raises no Change.
  const QString target = QDir::cleanPath(QDir(folder).absolutePath());
  if (target == path_) return true;
  std::vector<Folder> subfolders;
  // Read before clear so that a folder that cannot be read leaves the tree unchanged.
  if (!Subfolders(target, subfolders, reason)) return false;

  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QTreeWidgetItem* parentEntry = nullptr;
  for (const Folder& link : Chain(target)) {
    // The first link goes at the top level, each later one under the link before it.
    auto* entry = parentEntry ? new QTreeWidgetItem(parentEntry) : new QTreeWidgetItem(this);
    entry->setText(0, link.name);
    entry->setIcon(0, open);
    entry->setData(0, kPathRole, link.path);
    entry->setToolTip(0, QDir::toNativeSeparators(link.path));
    parentEntry = entry;
  }
  for (const Folder& sub : subfolders) {
    auto* entry = new QTreeWidgetItem(parentEntry);
    entry->setText(0, sub.name);
    entry->setIcon(0, closed);
    entry->setData(0, kPathRole, sub.path);
  }
  expandAll();
  // The current folder, the last link, becomes the highlighted entry.
  setCurrentItem(parentEntry);
  scrollToItem(parentEntry);

  // path_ is set before Change so that handlers reading Path see the new folder.
  path_ = target;
  emit Change();
  return true;
}

QString FolderList::HighlightedPath() const {
  QTreeWidgetItem* entry = currentItem();
  return entry ? entry->data(0, kPathRole).toString() : QString();
}

void FolderList::Open(QTreeWidgetItem* entry) {
  if (!entry) return;
  const QString folder = entry->data(0, kPathRole).toString();
  QString reason;
  if (!SetPath(folder, &reason)) emit OpenFailed(folder, reason);
}

void FolderList::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  // The base handler runs first so the highlight has already moved; Click is raised only for a
  // left press on an entry.
  if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) emit Click();
}

void FolderList::mouseDoubleClickEvent(QMouseEvent* event) {
  // Other buttons' double clicks are dropped, not passed to the base class.
  if (event->button() != Qt::LeftButton) return;
  Open(itemAt(event->position().toPoint()));
}

void FolderList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Open(currentItem());
    return;
  }
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::keyPressEvent(event);
  // Only keys that move the highlight raise Click.
  if (currentItem() != before) emit Click();
}

}  // namespace trelvane

#pragma once

// One side of the main window as a place to drop programs and folders from
// a file manager. While a drag that the side can take is over it, the side
// is outlined in the highlight colour; a drag it cannot take is refused, so
// the pointer shows the usual no-entry sign, and a tip says why.

#include <QObject>
#include <QString>

#include <filesystem>
#include <vector>

#include "mainwindow/given_files.h"

class QDropEvent;
class QGroupBox;
class QMimeData;
class QWidget;

namespace trelvane {

class DropTarget : public QObject {
  Q_OBJECT

 public:
  // Makes `frame` (and everything in it) a drop target for side `side`;
  // `refusal` is the tip shown over it for a drag it cannot take.
  DropTarget(QGroupBox* frame, GivenTo side, QString refusal);

  // The outline shown while a drag is over the side (for tests).
  QWidget* highlight() const { return highlight_; }

  // The local files and folders a drag holds; empty when it holds anything
  // else (a web address, text).
  static std::vector<std::filesystem::path> DraggedPaths(const QMimeData* data);

 signals:
  // Paths dropped on the side, in the order the file manager gave them.
  void Dropped(const std::vector<std::filesystem::path>& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGroupBox* frame_;
  GivenTo side_;
  QString refusal_;
  QWidget* highlight_;
};

}  // namespace trelvane

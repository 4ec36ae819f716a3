#include "mainwindow/drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

#include "ui/qt_text.h"

namespace trelvane {
namespace {

// A frame over the whole side, drawn in the highlight colour, that lets
// every mouse and drag event through to the side under it.
class DropHighlight : public QWidget {
 public:
  explicit DropHighlight(QWidget* side) : QWidget(side) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(40);
    painter.fillRect(rect(), fill);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

}  // namespace

DropTarget::DropTarget(QGroupBox* frame, GivenTo side, QString refusal)
    : QObject(frame), frame_(frame), side_(side), refusal_(std::move(refusal)) {
  highlight_ = new DropHighlight(frame);
  highlight_->setObjectName(frame->objectName() + QStringLiteral("DropTarget"));
  // The frame takes the drops for the lists in it, which take none themselves.
  frame->setAcceptDrops(true);
  frame->installEventFilter(this);
}

std::vector<std::filesystem::path> DropTarget::DraggedPaths(const QMimeData* data) {
  std::vector<std::filesystem::path> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(TextPath(url.toLocalFile()));
  }
  return paths;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != frame_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (CanDrop(DraggedPaths(drag->mimeData()), side_)) {
        drag->acceptProposedAction();
        highlight_->setGeometry(frame_->rect());
        highlight_->raise();
        highlight_->show();
      } else {
        // Refused: the pointer shows no entry, and the tip says what the side takes.
        drag->ignore();
        highlight_->hide();
        QToolTip::showText(frame_->mapToGlobal(drag->position().toPoint()), refusal_, frame_);
      }
      return true;
    }
    case QEvent::DragLeave:
      highlight_->hide();
      QToolTip::hideText();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      highlight_->hide();
      const std::vector<std::filesystem::path> paths = DraggedPaths(drop->mimeData());
      if (!CanDrop(paths, side_)) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      emit Dropped(paths);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace trelvane

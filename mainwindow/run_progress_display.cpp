#include "mainwindow/run_progress_display.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <utility>

#include "mainwindow/vector_state.h"
#include "ui/qt_text.h"

namespace trelvane {

RunProgressDisplay::RunProgressDisplay(QProgressBar& bar, QLabel& label, QRect labelBox, int pumpIntervalMs,
                                       QString stopHint)
    : bar_(bar),
      label_(label),
      labelBox_(labelBox),
      stopHint_(std::move(stopHint)),
      pumpDue_(pumpIntervalMs),
      entryName_() {
  ClearUpperVectorState();  // the window's own code ran just before the command
}

RunProgressDisplay::PumpTicker::PumpTicker(int intervalMs) : ticking_(intervalMs > 0) {
  if (!ticking_) return;
  thread_ = std::thread([this, interval = std::chrono::milliseconds(intervalMs)] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, interval, [this] { return stop_; })) {
      due_.store(true, std::memory_order_relaxed);
    }
  });
}

RunProgressDisplay::PumpTicker::~PumpTicker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RunProgressDisplay::Flush() {
  if (valueDue_) {
    bar_.setValue(value_);
    valueDue_ = false;
  }
  if (textDue_) {
    label_.setText(entryName_.empty() ? QString() : TextForDisplay(entryName_ + kProcessingSuffix) + stopHint_);
    FitLabel();
    textDue_ = false;
  }
  if (labelShownDue_) {
    label_.show();
    labelShownDue_ = false;
  }
}

void RunProgressDisplay::FitLabel() {
  const int width = std::max(labelBox_.width(), label_.sizeHint().width());
  QRect place(0, labelBox_.top(), width, std::max(labelBox_.height(), label_.sizeHint().height()));
  place.moveCenter(QPoint(labelBox_.center().x(), place.center().y()));
  if (QWidget* parent = label_.parentWidget()) {
    if (place.left() < 0) place.moveLeft(0);
    if (place.right() >= parent->width()) place.setRight(parent->width() - 1);
  }
  label_.setGeometry(place);
}

void RunProgressDisplay::ShowProgressBar() {
  Flush();
  bar_.show();
  ClearUpperVectorState();
}

void RunProgressDisplay::HideProgressBar() {
  Flush();
  bar_.hide();
}

void RunProgressDisplay::SetProgressMinimum(int value) {
  Flush();  // the value set before must land inside the old range first
  bar_.setMinimum(value);
  ClearUpperVectorState();
}

void RunProgressDisplay::SetProgressMaximum(int value) {
  Flush();
  bar_.setMaximum(value);
  ClearUpperVectorState();
}

void RunProgressDisplay::SetProgressValue(int value) {
  value_ = value;
  valueDue_ = true;
}

void RunProgressDisplay::ShowStatusLabel() {
  if (label_.isHidden()) labelShownDue_ = true;
}

void RunProgressDisplay::HideStatusLabel() {
  Flush();
  label_.hide();
}

void RunProgressDisplay::SetStatus(const std::string& entryName) {
  // Called once per line, nearly always with the name it had: only a new
  // name costs more than a comparison.
  if (entryName == entryName_) return;
  entryName_ = entryName;
  textDue_ = true;
}

void RunProgressDisplay::DoEvents() {
  if (!pumpDue_.TakeDue()) return;
  Flush();
  QCoreApplication::processEvents();
  // The window's drawing may leave the wide vector registers dirty, which
  // slows the command's line scans until they are cleared.
  ClearUpperVectorState();
}

}  // namespace trelvane

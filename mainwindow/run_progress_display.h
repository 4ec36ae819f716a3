#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QRect>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "shop/run_window.h"

namespace trelvane {

// The main window's side of a running command: its progress bar and the
// status label above it.
//
// The run reports every body line. Putting each report on the screen would
// make a long program convert many times slower than the command line, so
// the per-line reports are kept here and handed to the widgets, together with
// the window's pending events, once per pump interval; everything else, and
// the state at the end, reaches the widgets at once.
// What the status label adds while a run can be stopped.
inline const QString kStopHint = QStringLiteral("   Press Esc to stop.");
// What follows the program's name on the status label while it is processed.
inline constexpr const char* kProcessingSuffix = " is processing........";

class RunProgressDisplay : public RunWindow {
 public:
  // Raises a flag once per interval from a thread of its own, so that the
  // per-line DoEvents reads a flag instead of the clock (a clock read costs
  // more than converting a short line). An interval of 0 or less is always due.
  class PumpTicker {
   public:
    explicit PumpTicker(int intervalMs);
    ~PumpTicker();
    PumpTicker(const PumpTicker&) = delete;
    PumpTicker& operator=(const PumpTicker&) = delete;

    // True once for every interval that has passed since the last true.
    bool TakeDue() {
      if (!ticking_) return true;
      if (!due_.load(std::memory_order_relaxed)) return false;
      due_.store(false, std::memory_order_relaxed);
      return true;
    }

   private:
    bool ticking_;
    std::atomic<bool> due_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
  };

  // `labelBox` is the status label's place in the window: the label is
  // centred on it and widens for a longer text.
  // `stopHint`, when given, follows the status text on the label: how the
  // user stops the run.
  RunProgressDisplay(QProgressBar& bar, QLabel& label, QRect labelBox, int pumpIntervalMs,
                     QString stopHint = QString());

  void ShowProgressBar() override;
  void HideProgressBar() override;
  void SetProgressMinimum(int value) override;
  void SetProgressMaximum(int value) override;
  void SetProgressValue(int value) override;

  void ShowStatusLabel() override;
  void HideStatusLabel() override;
  // Shows "NAME is processing........", then the stop hint.
  void SetStatus(const std::string& entryName) override;

  // Lets the window's events run when the pump interval is due, then
  // clears the processor's vector state the window's code left behind.
  void DoEvents() override;

  // Hands every kept report to the widgets.
  void Flush();

 private:
  void FitLabel();

  QProgressBar& bar_;
  QLabel& label_;
  QRect labelBox_;
  QString stopHint_;
  PumpTicker pumpDue_;

  int value_ = 0;
  bool valueDue_ = false;
  bool labelShownDue_ = false;
  std::string entryName_;
  bool textDue_ = false;
};

}  // namespace trelvane

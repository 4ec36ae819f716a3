#pragma once

#include <cstddef>
#include <string>

#include "files/cancel.h"

namespace trelvane {

// What a running command shows while it works: the progress bar, the status
// label under it and the call that lets pending window events run. The main
// window, the command line and the tests each provide one, so all of them
// drive the same code; each does nothing unless overridden. How the command
// ended comes back as its result, which every front end presents its own way.
class RunWindow {
 public:
  virtual ~RunWindow() = default;

  virtual void ShowProgressBar() {}
  virtual void HideProgressBar() {}
  virtual void SetProgressMinimum(int /*value*/) {}
  virtual void SetProgressMaximum(int /*value*/) {}
  virtual void SetProgressValue(int /*value*/) {}

  virtual void ShowStatusLabel() {}
  virtual void HideStatusLabel() {}
  // The program being worked on, which each front end words its own way;
  // empty clears the status.
  virtual void SetStatus(const std::string& /*entryName*/) {}

  // Lets pending window events run. Called once per line, so a window makes
  // it cheap when nothing is due.
  virtual void DoEvents() {}
};

// A window that shows nothing, for a command nobody watches.
inline RunWindow& NoWindow() {
  static RunWindow none;  // holds no state: every call does nothing
  return none;
}

// The steps a command takes around the lines of the programs it streams, in
// one place for the conversion and Modify. Made when the command starts to
// stream; however the command ends, the status label and the progress bar
// are hidden when it goes.
class RunSteps {
 public:
  RunSteps(RunWindow& window, const CancelToken& cancel) : window_(window), cancel_(cancel) {}
  ~RunSteps() {
    window_.HideStatusLabel();
    window_.SetStatus("");
    window_.HideProgressBar();
  }
  RunSteps(const RunSteps&) = delete;
  RunSteps& operator=(const RunSteps&) = delete;

  // Before each line of `entryName`'s program: the window's events run, a
  // stop asked for meanwhile ends the command here (Cancelled), and the
  // status shows the program.
  void BeforeLine(const std::string& entryName) {
    window_.DoEvents();
    cancel_.ThrowIfRequested();
    window_.ShowStatusLabel();
    window_.SetStatus(entryName);
  }

  // The same before each of `lines` lines that are handled together (a run
  // of lines copied as they stand): the events run and a stop is looked for
  // once per line, the status is set once.
  void BeforeLines(const std::string& entryName, std::size_t lines) {
    for (std::size_t i = 0; i < lines; ++i) {
      window_.DoEvents();
      cancel_.ThrowIfRequested();
    }
    window_.ShowStatusLabel();
    window_.SetStatus(entryName);
  }

  // After the line: the bar shows how far the program is.
  void Progress(int value) { window_.SetProgressValue(value); }

  RunWindow& window() { return window_; }
  const CancelToken& cancel() const { return cancel_; }

 private:
  RunWindow& window_;
  const CancelToken& cancel_;
};

}  // namespace trelvane

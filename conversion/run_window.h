#pragma once

#include <string>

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
  // `text` is what the label shows; `entryName` the program it is about, for
  // a front end that shows the name its own way. Both empty clear the label.
  virtual void SetStatusText(const std::string& /*text*/, const std::string& /*entryName*/) {}

  // Lets pending window events run. Called once per line, so a window makes
  // it cheap when nothing is due. True when the window's own code ran.
  virtual bool DoEvents() { return false; }
};

// A window that shows nothing, for a command nobody watches.
inline RunWindow& NoWindow() {
  static RunWindow none;  // holds no state: every call does nothing
  return none;
}

}  // namespace trelvane

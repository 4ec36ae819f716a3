#pragma once

#include <string>

namespace trelvane {

// What a conversion run needs of the window that shows it: the progress bar,
// the status label under it, a message box, the output list's refresh and the
// call that lets pending window events run. The main window, the command line
// and the tests each provide one, so all of them drive the same run.
class RunWindow {
 public:
  virtual ~RunWindow() = default;

  virtual void ShowProgressBar() = 0;
  virtual void HideProgressBar() = 0;
  virtual void SetProgressMinimum(int value) = 0;
  virtual void SetProgressMaximum(int value) = 0;
  virtual void SetProgressValue(int value) = 0;

  virtual void ShowStatusLabel() = 0;
  virtual void HideStatusLabel() = 0;
  virtual void SetStatusText(const std::string& text) = 0;

  // Shows a message with a single OK button and waits until it is closed.
  virtual void ShowMessage(const std::string& prompt, const std::string& title) = 0;

  virtual void RefreshOutputList() = 0;

  // Lets pending window events run. Called once per body line, so a window
  // should make it cheap when nothing is due.
  virtual void DoEvents() = 0;
};

}  // namespace trelvane

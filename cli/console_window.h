#pragma once

#include <string>

#include "shop/run_window.h"

namespace trelvane {

// The command line's stand-in for the window: when standard error is a
// terminal it keeps one progress line there ("PART.tap  42%"), otherwise it
// stays silent. Messages are left to the caller, which prints its own.
class ConsoleWindow : public RunWindow {
 public:
  ConsoleWindow();

  void HideProgressBar() override;
  void SetProgressMinimum(int value) override { minimum_ = value; }
  void SetProgressMaximum(int value) override { maximum_ = value; }
  void SetProgressValue(int value) override;
  void SetStatus(const std::string& entryName) override;

 private:
  void Draw();

  bool terminal_;
  int minimum_ = 0;
  int maximum_ = 100;
  int percent_ = -1;
  bool drawn_ = false;
  std::string file_;
};

}  // namespace trelvane

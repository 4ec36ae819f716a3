#include "cli/console_window.h"

#include <cstdio>

#include "cli/printable.h"
#include "files/platform.h"

namespace trelvane {

ConsoleWindow::ConsoleWindow() : terminal_(platform::StandardErrorIsTerminal()) {}

void ConsoleWindow::SetStatus(const std::string& entryName) {
  // Called once per line with the same name: only a new name costs anything.
  // The progress line shows the program's name and its percentage.
  if (!terminal_ || entryName.empty() || entryName == file_) return;
  file_ = entryName;
  percent_ = -1;
}

void ConsoleWindow::SetProgressValue(int value) {
  if (!terminal_ || file_.empty()) return;
  long long span = static_cast<long long>(maximum_) - minimum_;
  int percent = span > 0 ? static_cast<int>((static_cast<long long>(value) - minimum_) * 100 / span) : 100;
  if (percent == percent_) return;
  percent_ = percent;
  Draw();
}

void ConsoleWindow::Draw() {
  std::fprintf(stderr, "\r\033[K%s  %3d%%", Printable(file_).c_str(), percent_);
  std::fflush(stderr);
  drawn_ = true;
}

void ConsoleWindow::HideProgressBar() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
  file_.clear();
}

}  // namespace trelvane

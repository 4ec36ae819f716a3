#pragma once

#include <functional>

#include "files/cancel.h"
#include "mainwindow/command_state.h"

namespace trelvane {

// A command in progress in the main window, for as long as the scope lives:
// Convert, Modify and Delete each run inside one. They let window events run
// (a run's progress, a question, a message), so only one of them may run at a
// time: a scope made while another lives has not started, and its command
// must not run. Meanwhile Convert, View, Delete and Modify are shown
// disabled; they get their pattern back when the scope ends.
class CommandScope {
 public:
  // Whether the close box and File > Exit stop the command at its next line.
  enum class Stop { Never, OnClose };

  // Records the command in `state`, the window's own, and calls
  // `commandsChanged` when it starts and when it ends, so that the window
  // shows its file commands as they now are.
  CommandScope(CommandState& state, std::function<void()> commandsChanged, Stop stop = Stop::Never);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

  // False when another command was running: this one must not start.
  bool Started() const { return started_; }

  // What the command looks at between lines: raised by the close box, File >
  // Exit and Escape for a Stop::OnClose command, never for the others.
  const CancelToken& Cancel() const;

  // The stoppable part is over (its result is about to be shown): nothing
  // stops it any more and Escape goes back to the windows. The scope itself
  // lives on until the command ends.
  void EndRun();

 private:
  CommandState& state_;
  std::function<void()> commandsChanged_;
  bool started_;
  bool stoppable_;
};

}  // namespace trelvane

/*
 * Marks one command as running in the shared CommandState for as long as a CommandScope lives.
 * Only a scope made while no command is in progress claims that state and gives it back on
 * destruction, so nested scopes change nothing. A Stop::OnClose scope also resets the stop token
 * and enables escapeStops until EndRun or destruction.
 */
#include "mainwindow/command_scope.h"

#include <QShortcut>

#include <utility>

namespace trelvane {

CommandScope::CommandScope(CommandState& state, std::function<void()> commandsChanged, Stop stop)
    : state_(state),
      commandsChanged_(std::move(commandsChanged)),
      started_(!state.commandInProgress),
      stoppable_(stop == Stop::OnClose) {
  if (!started_) return;
  state_.commandInProgress = true;
  if (stoppable_) {
    state_.cancelRun.Reset();
    state_.stoppedByEscape = false;
    state_.runInProgress = true;
    state_.escapeStops->setEnabled(true);
  }
  commandsChanged_();
}

CommandScope::~CommandScope() {
  if (!started_) return;
  EndRun();
  state_.commandInProgress = false;
  commandsChanged_();
}

void CommandScope::EndRun() {
  if (!started_ || !stoppable_) return;
  state_.runInProgress = false;
  state_.escapeStops->setEnabled(false);
}

// A scope made without Stop::OnClose hands out CancelToken::Never(), so a stop never reaches its
// work.
const CancelToken& CommandScope::Cancel() const {
  return stoppable_ ? state_.cancelRun : CancelToken::Never();
}

}  // namespace trelvane

#include "mainwindow/command_scope.h"

#include <QShortcut>

#include "mainwindow/frm_post.h"

namespace trelvane {

CommandScope::CommandScope(frmPost& window, Stop stop)
    : window_(window), started_(!window.commandInProgress_), stoppable_(stop == Stop::OnClose) {
  if (!started_) return;
  window_.commandInProgress_ = true;
  if (stoppable_) {
    window_.cancelRun_.Reset();
    window_.stoppedByEscape_ = false;
    window_.runInProgress_ = true;
    window_.escapeStops_->setEnabled(true);
  }
  window_.ApplyFileCommands();
}

CommandScope::~CommandScope() {
  if (!started_) return;
  EndRun();
  window_.commandInProgress_ = false;
  window_.ApplyFileCommands();
}

void CommandScope::EndRun() {
  if (!started_ || !stoppable_) return;
  window_.runInProgress_ = false;
  window_.escapeStops_->setEnabled(false);
}

const CancelToken& CommandScope::Cancel() const {
  return stoppable_ ? window_.cancelRun_ : CancelToken::Never();
}

}  // namespace trelvane

#include "mainwindow/command_scope.h"

#include "mainwindow/frm_post.h"

namespace trelvane {

CommandScope::CommandScope(frmPost& window, Stop stop)
    : window_(window), started_(!window.commandInProgress_), stoppable_(stop == Stop::OnClose) {
  if (!started_) return;
  window_.commandInProgress_ = true;
  if (stoppable_) {
    window_.cancelRun_.Reset();
    window_.runInProgress_ = true;
  }
  window_.ApplyFileCommands();
}

CommandScope::~CommandScope() {
  if (!started_) return;
  if (stoppable_) window_.runInProgress_ = false;
  window_.commandInProgress_ = false;
  window_.ApplyFileCommands();
}

const CancelToken& CommandScope::Cancel() const {
  return stoppable_ ? window_.cancelRun_ : CancelToken::Never();
}

}  // namespace trelvane

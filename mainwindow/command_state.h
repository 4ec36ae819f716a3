#pragma once

#include "files/cancel.h"

class QShortcut;

namespace trelvane {

// What the main window knows of the command in progress. The window owns it
// and reads it; only a CommandScope changes it, for as long as the command
// runs.
struct CommandState {
  bool commandInProgress = false;    // Convert, Modify or Delete is running
  bool runInProgress = false;        // and may still be stopped
  bool stoppedByEscape = false;      // the user stopped the run, the window stays
  CancelToken cancelRun;             // the run's stop
  QShortcut* escapeStops = nullptr;  // Escape, enabled while a run may be stopped
};

}  // namespace trelvane

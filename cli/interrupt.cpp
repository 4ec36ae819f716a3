/*
 * Keeps one token shared by every InterruptGuard; each new guard resets it, so a stop seen by an
 * earlier run cannot stop the next.
 */
#include "cli/interrupt.h"

#include "files/platform.h"

namespace trelvane {
namespace {

CancelToken gInterrupted;

}  // namespace

InterruptGuard::InterruptGuard() {
  gInterrupted.Reset();
  platform::InstallStopHandlers(gInterrupted);
}

InterruptGuard::~InterruptGuard() { platform::RemoveStopHandlers(); }

const CancelToken& InterruptGuard::token() const { return gInterrupted; }

int InterruptGuard::ExitStatus() const { return platform::StopExitStatus(); }

}  // namespace trelvane

#pragma once

#include "files/cancel.h"

namespace trelvane {

// While alive, Ctrl-C, SIGHUP (the terminal closed) and SIGTERM raise a cancel
// token instead of killing the program, so a run can stop between lines and
// leave no half-written output.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  const CancelToken& token() const;

  // The exit status of a stopped run: 128 and the signal's number, as a
  // shell reports a program the signal ended (130 for Ctrl-C, 143 for SIGTERM).
  int ExitStatus() const;
};

}  // namespace trelvane

#pragma once

#include "engine/cancel.h"

namespace trelvane {

// While alive, Ctrl-C and SIGTERM raise a cancel token instead of killing the
// program, so a run can stop between lines and leave no half-written output.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  const CancelToken& token() const;
};

}  // namespace trelvane

#pragma once

#include <atomic>

namespace trelvane {

// While alive, Ctrl-C and SIGTERM set a flag instead of killing the program,
// so a run can stop between lines and leave no half-written output behind.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  const std::atomic<bool>& flag() const;
};

}  // namespace trelvane

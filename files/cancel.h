#pragma once

#include <atomic>
#include <exception>

namespace trelvane {

// Thrown inside a command when the user stopped it; never escapes the command.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The user's request to stop a command between two lines: the close box,
// File > Exit or Ctrl-C raises it, the command looks at it once per line.
// Raising it is safe from a signal handler and from another thread.
class CancelToken {
 public:
  void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  void Reset() noexcept { requested_.store(false, std::memory_order_relaxed); }
  bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  // Throws Cancelled once the stop was requested.
  void ThrowIfRequested() const {
    if (Requested()) throw Cancelled();
  }

  // A token nobody raises, for commands that cannot be stopped.
  static const CancelToken& Never() {
    static const CancelToken never;
    return never;
  }

 private:
  std::atomic<bool> requested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");
};

}  // namespace trelvane

#include "cli/interrupt.h"

#include <csignal>

namespace trelvane {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

using Handler = void (*)(int);
Handler gPreviousInt = SIG_DFL;
Handler gPreviousTerm = SIG_DFL;

}  // namespace

InterruptGuard::InterruptGuard() {
  gInterrupted.store(false);
  gPreviousInt = std::signal(SIGINT, OnInterrupt);
  gPreviousTerm = std::signal(SIGTERM, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, gPreviousInt);
  std::signal(SIGTERM, gPreviousTerm);
}

const std::atomic<bool>& InterruptGuard::flag() const { return gInterrupted; }

}  // namespace trelvane

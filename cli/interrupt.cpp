#include "cli/interrupt.h"

#include <csignal>

namespace trelvane {
namespace {

CancelToken gInterrupted;

extern "C" void OnInterrupt(int) { gInterrupted.Request(); }

using Handler = void (*)(int);
Handler gPreviousInt = SIG_DFL;
Handler gPreviousTerm = SIG_DFL;

}  // namespace

InterruptGuard::InterruptGuard() {
  gInterrupted.Reset();
  gPreviousInt = std::signal(SIGINT, OnInterrupt);
  gPreviousTerm = std::signal(SIGTERM, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, gPreviousInt);
  std::signal(SIGTERM, gPreviousTerm);
}

const CancelToken& InterruptGuard::token() const { return gInterrupted; }

}  // namespace trelvane

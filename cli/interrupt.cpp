#include "cli/interrupt.h"

#include <csignal>
#include <iterator>

namespace trelvane {
namespace {

// Ctrl-C, a closed terminal and a polite kill all stop a run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGHUP, SIGTERM};

CancelToken gInterrupted;
volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnInterrupt(int signal) {
  if (gSignal == 0) gSignal = signal;
  gInterrupted.Request();
}

using Handler = void (*)(int);
Handler gPrevious[std::size(kStopSignals)] = {};

}  // namespace

InterruptGuard::InterruptGuard() {
  gInterrupted.Reset();
  gSignal = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    gPrevious[i] = std::signal(kStopSignals[i], OnInterrupt);
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) std::signal(kStopSignals[i], gPrevious[i]);
}

const CancelToken& InterruptGuard::token() const { return gInterrupted; }

int InterruptGuard::ExitStatus() const { return 128 + (gSignal != 0 ? gSignal : SIGINT); }

}  // namespace trelvane

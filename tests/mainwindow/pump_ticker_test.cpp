// The ticker that tells a conversion run in the window when to let pending
// events through: often enough to keep the window live, never on every line.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mainwindow/run_progress_display.h"

namespace trelvane::test_support {
namespace {

using Clock = std::chrono::steady_clock;
using Ticker = RunProgressDisplay::PumpTicker;

TEST(PumpTicker, WithoutAnIntervalEveryCallIsDue) {
  Ticker ticker(0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ticker.TakeDue());
}

TEST(PumpTicker, IsDueAboutOncePerIntervalWhilePolledWithoutPause) {
  constexpr auto kInterval = std::chrono::milliseconds(5);
  const Clock::time_point start = Clock::now();
  int due = 0;
  long long polls = 0;
  {
    Ticker ticker(static_cast<int>(kInterval.count()));
    // Polled as the run polls it, once per line; a busy machine may hold the
    // ticker's thread back, so the first tick is awaited for a long while.
    while (Clock::now() - start < std::chrono::milliseconds(100) ||
           (due == 0 && Clock::now() - start < std::chrono::seconds(10))) {
      due += ticker.TakeDue();
      ++polls;
    }
  }  // the ticker's thread is stopped and joined here, without waiting for a tick
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(due, 1) << "the window would never get its events";
  EXPECT_LE(due, elapsed / kInterval + 1) << "due more often than once per interval";
  EXPECT_GT(polls, 10 * due) << "due on nearly every poll";
}

TEST(PumpTicker, StopsPromptlyWithALongInterval) {
  const Clock::time_point start = Clock::now();
  { Ticker ticker(60'000); }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace trelvane::test_support

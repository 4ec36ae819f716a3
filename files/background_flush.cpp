#include "files/background_flush.h"

#include <chrono>

namespace trelvane {
namespace {

using Clock = std::chrono::steady_clock;

// How often the thread looks whether a stretch was written: at the speed a
// conversion writes, a stretch takes several times this long.
constexpr std::chrono::milliseconds kLook{2};

// The longest a flush should take, as far as the flushes before it tell.
constexpr double kLongestFlushSeconds = 0.5;

}  // namespace

BackgroundFlush::BackgroundFlush(const LineWriter& writer, std::uint64_t stretch)
    : writer_(writer), stretch_(stretch), thread_([this] { Run(); }) {}

BackgroundFlush::~BackgroundFlush() { Stop(); }

void BackgroundFlush::Run() {
  std::uint64_t flushed = 0;  // handed over when the last flush started
  double bytesPerSecond = 0;  // as fast as the last flush went; 0 before the first
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, kLook, [this] { return stop_; });
    if (stop_) break;
    const std::uint64_t handedOver = writer_.handedOver();
    const std::uint64_t backlog = handedOver - flushed;
    if (backlog < stretch_) continue;
    if (bytesPerSecond > 0 && static_cast<double>(backlog) > bytesPerSecond * kLongestFlushSeconds) {
      return;  // the disk falls behind: the flush at the end takes the rest
    }
    flushed = handedOver;
    lock.unlock();  // a stop asked for meanwhile is seen once the flush is done
    const Clock::time_point start = Clock::now();
    try {
      writer_.FlushHandedOver();
    } catch (...) {
      failure_ = std::current_exception();
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bytesPerSecond = static_cast<double>(backlog) / (seconds > 1e-6 ? seconds : 1e-6);
    lock.lock();
  }
}

void BackgroundFlush::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundFlush::Finish() {
  Stop();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace trelvane

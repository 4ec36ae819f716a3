#pragma once

// A long program flushed to the disk while it is being written. A flush
// waits for the disk to keep everything written since the flush before: on
// a disk with a cache of its own (and a virtual disk always has one) that
// costs about as long again as writing the whole program did, once the last
// line is written. Flushed stretch by stretch from a thread of its own while
// the conversion goes on, the program leaves only its last stretch to the
// flush that ends it. The thread only flushes; it never touches the window.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "files/line_writer.h"
#include "files/platform.h"

namespace trelvane {

// A flush cannot be cut short: a stopped run waits for the one under way.
// So that this stays short, a flush starts only while the flushes before it
// show that the disk would be done with it within half a second; on a disk
// far slower than the conversion writes (a memory stick) the program is left
// to the flush at the end after its first stretch, as without this.
class BackgroundFlush {
 public:
  // A flush starts once this many bytes more were handed to the system.
  static constexpr std::uint64_t kStretch = 16 * 1024 * 1024;

  // Whether the writing goes on while another thread flushes (not where the
  // calls on one file handle wait for each other).
  static constexpr bool kAlongsideWriting = platform::kFlushWhileWriting;

  // Starts flushing what `writer` hands to the system. The writer must
  // outlive this object and must not be closed before Finish, or before it
  // is destroyed.
  explicit BackgroundFlush(const LineWriter& writer, std::uint64_t stretch = kStretch);
  // Stops as Finish does, leaving out a failure: the program is being
  // thrown away (a stopped run, a failed one).
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Stops the flushing, waiting for a flush under way, and throws the
  // FileError a flush met. A flush that failed may have been the one to
  // hear of the failure: the flush that ends the program might not.
  void Finish();

 private:
  void Run();
  void Stop();

  const LineWriter& writer_;
  const std::uint64_t stretch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;           // guarded by mutex_
  std::exception_ptr failure_;  // written by the thread, read after it ended
  std::thread thread_;
};

}  // namespace trelvane

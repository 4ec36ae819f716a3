#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <string>
#include <string_view>

#include "files/platform.h"

namespace trelvane {

// Sees the lines a LineWriter writes while it is set (a proof that runs the
// header and footer of a program as they are written).
class LineTap {
 public:
  virtual ~LineTap() = default;
  // Line `number` (from 1) of the output, without its CR LF.
  virtual void Line(std::string_view line, std::uint64_t number) = 0;
};

// Writes lines to a file through one buffer. Every line is its pieces back to
// back followed by CR LF, the way the controllers expect it.
class LineWriter {
 public:
  // Takes over a file open for writing; `displayPath` names the file in
  // error messages (the program the user knows, not a temporary name).
  LineWriter(platform::NativeFile file, std::filesystem::path displayPath);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes one line made of `pieces`, then CR LF. Throws FileError.
  template <typename... Pieces>
  void WriteLine(const Pieces&... pieces) {
    ++lines_;
    const std::string_view views[] = {std::string_view(pieces)...};
    if (tap_ != nullptr) Tap(views, sizeof...(Pieces));
    std::size_t total = 2;
    for (std::string_view piece : views) total += piece.size();
    if (total <= kCapacity - used_) {
      // The whole line fits: no further test per piece.
      char* out = buffer_.get() + used_;
      for (std::string_view piece : views) out = Copy(out, piece);
      out[0] = '\r';
      out[1] = '\n';
      used_ += total;
      return;
    }
    for (std::string_view piece : views) Put(piece);
    Put(std::string_view("\r\n", 2));
  }

  // Writes `count` whole lines given as the bytes they stand in, each with
  // its CR LF (as LineReader::NextPlainRun hands them out): the same bytes
  // as writing them one by one, copied in one piece. Throws FileError.
  void WriteLinesAsTheyStand(std::string_view lines, std::uint64_t count) {
    if (tap_ != nullptr) {
      TapLines(lines);
    } else {
      lines_ += count;
    }
    Put(lines);
  }

  // Writes `bytes` as they are, no line end: for a file that is not lines
  // (a picture). Throws FileError.
  void WriteBytes(std::string_view bytes) { Put(bytes); }

  // Writes what is buffered, flushes it to the disk and closes the file. A
  // failure at any step throws FileError: a program only counts as written
  // once it is safely on the disk.
  void SyncAndClose();

  // Closes without flushing the buffer; used when the file is being thrown away.
  void Abandon();

  // Hands every line written from now on to `tap`, until it is set to null.
  void SetTap(LineTap* tap) { tap_ = tap; }
  // How many lines were written so far: the next line is number lines() + 1.
  std::uint64_t lines() const { return lines_; }

  // How many bytes the writer has handed to the system so far (the buffer
  // holds the rest). Another thread may ask while this one writes.
  std::uint64_t handedOver() const { return handedOver_.load(std::memory_order_acquire); }

  // Waits until the bytes handed to the system so far are on the disk. The
  // one call another thread may make while this one writes, and only until
  // this one closes the file: a long program can go to the disk while it is
  // written, so that the flush at the end waits for its last stretch alone.
  // Throws FileError as SyncAndClose does.
  void FlushHandedOver() const { platform::FlushToDisk(file_, displayPath_); }

 private:
  // Copies `bytes` to `out` and returns the end of the copy. An empty piece
  // may have no storage at all: memcpy must not see it.
  static char* Copy(char* out, std::string_view bytes) {
    if (bytes.empty()) return out;
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
  }
  void Put(std::string_view bytes) {
    if (bytes.size() <= kCapacity - used_) {
      Copy(buffer_.get() + used_, bytes);
      used_ += bytes.size();
      return;
    }
    PutSlow(bytes);
  }
  void PutSlow(std::string_view bytes);
  void Tap(const std::string_view* pieces, std::size_t count);
  void TapLines(std::string_view lines);
  LineTap* tap_ = nullptr;
  std::string tapped_;
  void Flush();

  platform::NativeFile file_;
  std::filesystem::path displayPath_;
  struct FreeBytes {
    void operator()(char* bytes) const { platform::FreeAligned(bytes); }
  };
  // Page-aligned: the kernel copies out of it fastest that way, and a heap
  // block of this size may otherwise start anywhere.
  static constexpr std::size_t kCapacity = 256 * 1024;
  std::unique_ptr<char, FreeBytes> buffer_;
  std::size_t used_ = 0;
  std::uint64_t lines_ = 0;
  // Bytes handed to the file so far, and where the part whose writing to the
  // disk has not been started yet begins.
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
  std::atomic<std::uint64_t> handedOver_{0};  // written_, for other threads
};

}  // namespace trelvane

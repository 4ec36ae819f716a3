#include "files/line_writer.h"

#include <cstdint>
#include <new>
#include <utility>

namespace trelvane {
namespace {
// Every this many bytes, the disk is asked to start writing what came before,
// so the flush at the end waits for the last stretch only, not for the whole
// program.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
}  // namespace

LineWriter::LineWriter(platform::NativeFile file, std::filesystem::path displayPath)
    : file_(std::move(file)), displayPath_(std::move(displayPath)),
      buffer_(platform::AllocateAligned(4096, kCapacity)) {
  if (!buffer_) {
    platform::CloseQuietly(file_);  // the file is this writer's even when it cannot be made
    throw std::bad_alloc();
  }
}

LineWriter::~LineWriter() { Abandon(); }

void LineWriter::Tap(const std::string_view* pieces, std::size_t count) {
  tapped_.clear();
  for (std::size_t i = 0; i < count; ++i) tapped_.append(pieces[i]);
  tap_->Line(tapped_, lines_);
}

void LineWriter::TapLines(std::string_view lines) {
  // Each line without its CR LF, counted as it goes, as WriteLine taps it.
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::size_t length = end == std::string_view::npos ? lines.size() : end;
    ++lines_;
    tapped_.assign(lines.data(), length);
    tap_->Line(tapped_, lines_);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
  }
}

void LineWriter::PutSlow(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kCapacity) Flush();
    std::size_t room = kCapacity - used_;
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void LineWriter::Flush() {
  platform::WriteAll(file_, buffer_.get(), used_, displayPath_);
  written_ += used_;
  used_ = 0;
  handedOver_.store(written_, std::memory_order_release);
  if (written_ - writebackFrom_ >= kWritebackStep) {
    // Only a hint that starts the writing: a failure here comes back from
    // the flush that ends the file, where it is reported.
    platform::StartWriteBack(file_, writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }
}

void LineWriter::SyncAndClose() {
  Flush();
  platform::FlushToDisk(file_, displayPath_);
  platform::Close(file_, displayPath_);
}

void LineWriter::Abandon() {
  platform::CloseQuietly(file_);
  used_ = 0;
}

}  // namespace trelvane

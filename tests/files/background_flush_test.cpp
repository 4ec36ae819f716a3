// The flush a long program gets from a thread of its own while it is
// written. That the flushes happen, and that a failing one fails the
// program, the reliability tests see through the fault shim; here the
// writer and the flushing thread meet (under ThreadSanitizer too).

#include "files/background_flush.h"

#include <gtest/gtest.h>

#include <string>

#include "files/safe_output_file.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;

// About 2 MB of motion blocks, flushed every 64 KiB.
constexpr std::uint64_t kStretch = 64 * 1024;
std::string WriteBlocks(LineWriter& writer) {
  std::string written;
  for (int i = 0; i < 100000; ++i) {
    const std::string block = "G1 X" + std::to_string(i % 997) + ". Y" + std::to_string(i % 991) + ".";
    writer.WriteLine(block);
    written += block + "\r\n";
  }
  return written;
}

TEST(BackgroundFlush, TheProgramComesOutWholeAndADroppedOneStopsTheFlushing) {
  TempDir dir;
  std::string expected;
  {
    SafeOutputFile file(dir / "P.ncd");
    BackgroundFlush flush(file.writer(), kStretch);
    expected = WriteBlocks(file.writer());
    flush.Finish();
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(dir / "P.ncd"), expected);

  {
    SafeOutputFile file(dir / "Q.ncd");
    BackgroundFlush flush(file.writer(), kStretch);
    WriteBlocks(file.writer());
  }  // thrown away half done, as when a run is stopped
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"P.ncd"});
}

}  // namespace
}  // namespace trelvane

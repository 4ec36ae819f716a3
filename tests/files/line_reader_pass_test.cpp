// Marker passes (NextContaining) that resume where the reader's block ended:
// a line that ends with the last byte of one read, its CR LF split across two
// reads or a lone CR there, must not make the pass skip the next read.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "files/line_reader.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::TempDir;
using test_support::WriteBytes;

constexpr std::size_t kRead = 256 * 1024;  // the reader's block

TEST(LineReaderPass, FindsTheLinesOfTheReadAfterALineThatEndedTheBlock) {
  TempDir dir;
  for (const char* terminator : {"\r\n", "\r"}) {
    SCOPED_TRACE(terminator[1] ? "CR LF" : "CR");
    std::string first = "G0 G90 X0. Y0.";
    first.append(kRead - first.size() - 1, ' ');  // its CR is the block's last byte
    WriteBytes(dir / "p.tap", first + terminator + "G1 X1.\r\nG0 G90 Z5.\r\nG1 X2.\r\n");

    LineReader reader(dir / "p.tap");
    std::string_view line;
    ASSERT_TRUE(reader.NextContaining("G0 G90", line));
    EXPECT_EQ(line, first);
    ASSERT_TRUE(reader.NextContaining("G0 G90", line));
    EXPECT_EQ(line, "G0 G90 Z5.");
    EXPECT_FALSE(reader.NextContaining("G0 G90", line));
  }
}

}  // namespace
}  // namespace trelvane

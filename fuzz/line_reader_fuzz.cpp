// Line reading over arbitrary bytes. The file is read four ways, all checked
// against a plain splitter: line by line with Next, by a mix of Next and
// NextContaining (the marker passes' skip to the lines that hold a text), by
// runs of NextPlainRun between lines of Next (Modify's copy of the lines no
// rule looks at), and by CountFileLines. Some inputs are put behind padding that brings them to
// the edge of the reader's buffer, or into a line longer than the buffer,
// where the block-wise scans and the carried-over CR LF live. The first pass
// may also watch for a few bytes, and may be kept to the SSE2 scans.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/line_reader.h"
#include "shop/text_ops.h"
#include "fuzz/fuzz_support.h"

namespace {

using trelvane::fuzz::Input;

constexpr std::size_t kReaderBuffer = 256 * 1024;  // the reader's block size

// Bytes in front of the fuzzer's own, chosen by the mode byte.
std::string Padding(std::uint8_t mode, std::uint8_t shift) {
  const std::size_t before = kReaderBuffer - shift;  // ends `shift` bytes short of a block edge
  // Most runs go unpadded: a padded one reads a quarter to half a megabyte
  // several times over and takes a hundred times longer. Mode bits 0x10 and
  // 0x20 are the first pass's own (see below), so they combine with padding.
  if (mode & 0xC0) return {};
  switch (mode & 0x0F) {
    case 1: {  // short lines up to the edge
      std::string pad;
      while (pad.size() + 11 <= before) pad += "N10 G1 X1.\r";
      pad += (pad.size() % 2 ? "\n" : "");
      pad.resize(before, 'Y');
      return pad;
    }
    case 2:  // one line longer than the buffer, still open when the input starts
      return std::string(before + kReaderBuffer, 'x');
    case 3: {  // CR LF lines, the last CR right at the edge
      std::string pad;
      while (pad.size() + 8 <= before) pad += "G0 X1.\r\n";
      pad.resize(before - 1, 'Z');
      pad += '\r';
      return pad;
    }
    case 4:  // a terminator-free stretch just short of the edge
      return std::string(before, 'S');
    default:
      return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::uint8_t shift = in.Byte();
  const std::string needle = in.Text(12);
  const std::string schedule = in.Text(32);
  const std::string bytes = Padding(mode, shift) + in.Rest();

  const std::filesystem::path file = trelvane::fuzz::Scratch() / "lines";
  trelvane::fuzz::WriteFile(file, bytes);
  const std::vector<std::string_view> expected = trelvane::fuzz::SplitLineViews(bytes);

  std::string watched;
  if (mode & 0x10) {
    for (char c : needle) {
      if (c != '\r' && c != '\n' && watched.size() < 8) watched += c;
    }
  }
  {
    // Mode bit 0x10 watches the needle's bytes while splitting (as the body
    // pass watches the drop patterns' first letters); bit 0x20 keeps the
    // scans to SSE2 on processors that have wider ones.
    trelvane::line_scan::UseUnit((mode & 0x20) != 0 ? trelvane::line_scan::Unit::kSse2
                                                    : trelvane::line_scan::Unit::kWidest);
    trelvane::LineReader reader(file);
    if (mode & 0x10) reader.WatchBytes(watched);
    std::string_view line;
    std::size_t i = 0;
    while (reader.Next(line)) {
      FUZZ_CHECK(i < expected.size(), line);
      FUZZ_CHECK(line == expected[i], expected[i]);
      if (mode & 0x10) {
        FUZZ_CHECK(reader.LineHoldsWatchedByte() == (line.find_first_of(watched) != std::string_view::npos), line);
      }
      ++i;
    }
    FUZZ_CHECK(i == expected.size(), bytes);
    FUZZ_CHECK(!reader.Next(line), bytes);  // the end stays the end
  }

  {
    // A run holds whole lines, each as it stands with its CR LF and none
    // holding a watched byte; Next hands out the line a run stops at.
    trelvane::LineReader reader(file);
    if (mode & 0x10) reader.WatchBytes(watched);
    std::string_view run;
    std::string_view line;
    std::size_t i = 0;
    for (;;) {
      const std::size_t lines = reader.NextPlainRun(run);
      std::string joined;
      for (std::size_t k = 0; k < lines; ++k) {
        FUZZ_CHECK(i + k < expected.size(), run);
        FUZZ_CHECK(expected[i + k].find_first_of(watched) == std::string_view::npos, run);
        joined.append(expected[i + k]).append("\r\n");
      }
      FUZZ_CHECK(run == joined, joined);
      i += lines;
      FUZZ_CHECK(reader.linesRead() == i, run);
      if (!reader.Next(line)) break;
      FUZZ_CHECK(i < expected.size(), line);
      FUZZ_CHECK(line == expected[i], expected[i]);
      ++i;
    }
    FUZZ_CHECK(i == expected.size(), bytes);
  }

  FUZZ_CHECK(trelvane::CountFileLines(file) == static_cast<long long>(expected.size()), bytes);

  {
    // Each schedule byte picks Next or NextContaining(needle); the reference
    // walks the split lines the same way.
    trelvane::LineReader reader(file);
    std::string_view line;
    std::size_t next = 0;
    for (std::size_t step = 0; step < schedule.size() + 1; ++step) {
      const bool skip = step < schedule.size() ? (schedule[step] & 1) != 0 : true;
      if (!skip) {
        const bool got = reader.Next(line);
        FUZZ_CHECK(got == (next < expected.size()), needle);
        if (!got) break;
        FUZZ_CHECK(line == expected[next], expected[next]);
        ++next;
        continue;
      }
      std::size_t k = next;
      while (k < expected.size() && !trelvane::Contains(expected[k], needle)) ++k;
      const bool got = reader.NextContaining(needle, line);
      FUZZ_CHECK(got == (k < expected.size()), needle);
      if (!got) {
        FUZZ_CHECK(!reader.Next(line), needle);  // nothing left behind the end
        break;
      }
      FUZZ_CHECK(line == expected[k], expected[k]);
      next = k + 1;
    }
  }
  return 0;
}

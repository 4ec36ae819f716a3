/*
 * Builds benchmark programs of one height block followed by comment blocks that each hold an "S",
 * handing each line to a callback. WriteMisfiringProgram sends the lines that
 * GenerateMisfiringProgram produces to a file. WriteMisfiringPrograms repeats that for a batch of
 * numbered files made of short blocks.
 */
#include "bench/misfire_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace trelvane::bench {
namespace {

constexpr std::uint64_t kShortBlockBytes = 24;  // as long as "( COMMENT WITH S IN IT )"

}  // namespace

void WriteMisfiringProgram(const std::filesystem::path& path, std::uint64_t blockBytes, std::uint64_t blocks) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  GenerateMisfiringProgram(blockBytes, blocks, [&](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), out);
    // Each line ends in CR LF, so a file is blocks * (blockBytes + 2) + 13 bytes long.
    std::fwrite("\r\n", 1, 2, out);
  });
  // Buffered writes are flushed at fclose, so a failed write shows up in its result here.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

void GenerateMisfiringProgram(std::uint64_t blockBytes, std::uint64_t blocks,
                              const std::function<void(std::string_view)>& emit) {
  // The height block keeps "no tool-length line" away: only the comments count.
  emit("G0 G90 Z50.");
  if (blockBytes < 8) blockBytes = 8;
  std::string block = "( S";
  // Makes the block exactly blockBytes long, line end excluded: for 8, that is "( S" (3), then 3
  // X, then " )" (2). The floor of 8 keeps blockBytes - 5 from wrapping around.
  block.append(blockBytes - 5, 'X');
  block += " )";
  for (std::uint64_t i = 0; i < blocks; ++i) emit(block);
}

void WriteMisfiringPrograms(const std::filesystem::path& folder, std::uint64_t programs, std::uint64_t blocks) {
  for (std::uint64_t i = 1; i <= programs; ++i) {
    char name[32];
    // Numbering starts at 1 and is zero-padded to five digits; larger numbers simply grow wider.
    std::snprintf(name, sizeof name, "P%05llu.tap", static_cast<unsigned long long>(i));
    WriteMisfiringProgram(folder / name, kShortBlockBytes, blocks);
  }
}

}  // namespace trelvane::bench

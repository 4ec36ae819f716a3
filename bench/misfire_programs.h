#pragma once

// Programs on which the conversion checks misfire on every block, for
// measuring what findings cost: long comment blocks (a CAM post that writes
// its whole setup sheet into comments) and batches of programs full of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace trelvane::bench {

// Calls `emit` with every line of a program of `blocks` comment blocks of
// `blockBytes` bytes each (at least 8), after one "G0 G90 Z50." block. Each
// comment holds an "S", so with Fanuc's templates every comment block gives
// two findings (its spindle line and its spindle cut) and the program
// 2 * `blocks` findings in all.
void GenerateMisfiringProgram(std::uint64_t blockBytes, std::uint64_t blocks,
                              const std::function<void(std::string_view)>& emit);

// Writes such a program to `path`, with CR LF line ends as the posts write
// them. Throws std::runtime_error when the file cannot be written.
void WriteMisfiringProgram(const std::filesystem::path& path, std::uint64_t blockBytes, std::uint64_t blocks);

// Writes `programs` such programs, "P00001.tap" and on, into `folder`, each
// of `blocks` short comment blocks. Throws std::runtime_error when a file
// cannot be written.
void WriteMisfiringPrograms(const std::filesystem::path& folder, std::uint64_t programs, std::uint64_t blocks);

}  // namespace trelvane::bench

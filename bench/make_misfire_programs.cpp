// trelvane-bench-misfires: writes programs on which the conversion checks
// misfire on every block, to measure what findings cost.
//
//   trelvane-bench-misfires long BLOCK_BYTES BLOCKS OUTPUT.tap
//   trelvane-bench-misfires many PROGRAMS BLOCKS FOLDER
//
// `long` writes one program of BLOCKS comment blocks of BLOCK_BYTES bytes
// each (120 blocks of 4194304 bytes: a 503 MB program); `many` writes
// PROGRAMS programs of BLOCKS short comment blocks into FOLDER (which must
// exist). With Fanuc's templates each comment block gives two findings.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bench/misfire_programs.h"

namespace {

bool ParseCount(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value > 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: trelvane-bench-misfires long BLOCK_BYTES BLOCKS OUTPUT.tap\n"
               "       trelvane-bench-misfires many PROGRAMS BLOCKS FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = 0;
  std::uint64_t blocks = 0;
  if (argc != 5 || !ParseCount(argv[2], first) || !ParseCount(argv[3], blocks)) return Usage();
  try {
    if (std::strcmp(argv[1], "many") == 0) {
      trelvane::bench::WriteMisfiringPrograms(argv[4], first, blocks);
      return 0;
    }
    if (std::strcmp(argv[1], "long") != 0) return Usage();
    trelvane::bench::WriteMisfiringProgram(argv[4], first, blocks);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trelvane-bench-misfires: %s\n", error.what());
    return 1;
  }
  return 0;
}

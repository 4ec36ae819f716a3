// trelvane-bench-gen: writes the benchmarks' CAM-shaped input program.
//
//   trelvane-bench-gen [--g1-every-move] MEGABYTES OUTPUT.tap
//
// The program is written with CR LF and is a little over MEGABYTES million
// bytes long; the same size always gives the same bytes. --g1-every-move
// writes "G1 " in front of every move instead of only the first of a row.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/cam_program.h"

int main(int argc, char** argv) {
  auto style = trelvane::bench::MotionStyle::Modal;
  if (argc == 4 && std::strcmp(argv[1], "--g1-every-move") == 0) {
    style = trelvane::bench::MotionStyle::G1OnEveryMove;
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: trelvane-bench-gen [--g1-every-move] MEGABYTES OUTPUT.tap\n");
    return 2;
  }
  char* end = nullptr;
  const double megabytes = std::strtod(argv[1], &end);
  if (end == argv[1] || *end != '\0' || !(megabytes > 0)) {
    std::fprintf(stderr, "trelvane-bench-gen: not a size in megabytes: %s\n", argv[1]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "trelvane-bench-gen: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  trelvane::bench::GenerateCamProgram(
      static_cast<std::uint64_t>(megabytes * 1e6),
      [&](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fwrite("\r\n", 1, 2, out);
      },
      style);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "trelvane-bench-gen: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}

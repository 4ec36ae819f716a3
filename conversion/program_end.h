#pragma once

// The end of a program as a controller reads it, for the checks of both rule
// sets: a block that ends the program, and a program whose blocks stop with
// no such block after the last of them (cut short by a copy, or still being
// written by a CAM post when it was read).

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/findings.h"
#include "conversion/gcode_block.h"
#include "files/line_reader.h"

namespace trelvane {

// The bytes a block that ends a program holds: the "M" (either case) of M30,
// M2 and M99, and "%".
inline constexpr std::string_view kProgramEndBytes = "Mm%";

// Reads a block as the controller does to tell whether it ends the program
// (M30, M2, M99 in any spelling the block reader knows: "M02", "m30",
// "M 30", "M030"; or a "%" line). A controller skips a NUL and a DEL (tape
// leader and rubout) and reads a number across blanks ("M3 0" is M30 to
// LinuxCNC, and to a tape reader): a block the word reader cannot read as it
// stands is read again without those bytes.
class ProgramEndReading {
 public:
  bool Ends(std::string_view block);

 private:
  GcodeBlock block_;
  std::string compact_;
};

// Watches every line of a program for its last block: the last line that
// holds anything but blanks, NULs and comments. After the last line, Finish
// adds a kCutShort finding when that block does not end the program. Per
// line it costs a look at the first byte and a copy of the line.
class ProgramEndWatch {
 public:
  void Line(std::uint64_t number, std::string_view line) {
    if (line.empty()) return;
    const auto first = static_cast<unsigned char>(line[0]);
    if (first > ' ' && first != '(' && first != ';' && first != 0x7F) {
      Keep(number, line);
    } else if (HoldsBlock(line)) {
      Keep(number, line);
    }
  }

  // After `reader` handed out the program's last line: the finding, when
  // the last block is no program end (or there was no block at all).
  void Finish(const LineReader& reader, ProgramFindings& findings);

 private:
  void Keep(std::uint64_t number, std::string_view line) {
    lastNumber_ = number;
    last_.assign(line.data(), line.size());
  }
  bool HoldsBlock(std::string_view line);

  std::uint64_t lastNumber_ = 0;
  std::string last_;
  ProgramEndReading reading_;
};

}  // namespace trelvane

#pragma once

// The end of a program as a controller reads it, for the checks of both rule
// sets: a block that ends the program, and a program whose blocks stop with
// no such block after the last of them (cut short by a copy, or still being
// written by a CAM post when it was read).

#include <cstdint>
#include <string>
#include <string_view>

#include "shop/findings.h"
#include "gcode/gcode_block.h"
#include "files/cancel.h"
#include "files/open_file.h"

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

// The tail of a program: its last bytes, from the first line that starts
// within them.
struct ProgramTail {
  std::string bytes;           // the lines, whole (the last one maybe without its line end)
  std::uint64_t firstLine = 1;  // the number of the first of them
  bool wholeProgram = false;   // the lines are all of the program
  bool lastLineOnly = false;   // no line starts in the window: the bytes are the end of the last line
};

// The lines that start within the last `window` bytes of the first `bytes`
// bytes of `input` (or, when none does, those bytes: lastLineOnly), a program of `lines` lines (as its pre-pass counted
// them). Reads at those offsets only, so a program still growing gives the
// bytes its passes read. Throws FileError naming the program when it holds
// fewer bytes or lines than that now ("it changed while being converted").
ProgramTail ReadProgramTail(const OpenFile& input, std::uint64_t bytes, long long lines, std::uint64_t window);

// Checks, once the body pass has read the program whole (`bytes` bytes,
// `lines` lines), that its last block ends it: the last line holding
// anything but blanks, NULs and comments is a program end (ProgramEndReading)
// or a "%". Adds a kCutShort finding when it is not, naming that block and
// whether the file stops in the middle of it, without its line end. Reads
// only the program's tail, 64 KiB, more (up to kProgramEndWindow) while it
// holds no block, and a last line longer than that whole (up to
// LineReader::kMaxLineBytes), so its cost does not grow with the program
// and no line of the body pass pays for it.
void CheckProgramEnd(const OpenFile& input, std::uint64_t bytes, long long lines, ProgramFindings& findings,
                     const CancelToken& cancel);

// The most of a program's tail CheckProgramEnd reads for its last block.
inline constexpr std::uint64_t kProgramEndWindow = 1024 * 1024;

}  // namespace trelvane

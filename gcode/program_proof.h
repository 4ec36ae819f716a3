#pragma once

// The proof that a machine runs a converted program as it runs the program
// it was made from: both run through the controller model, and from the
// input's first tool call on
// - every state of tool and spindle (speed and direction) the output passes
//   through is one the input passes through for that tool (a spindle at rest
//   is one state, whatever its speed);
// - no Z move (in work coordinates) runs under a length offset the input
//   makes no Z move under with that tool;
// - at the first cut (the first feed, arc or cycle from a Z known in work
//   coordinates) the tool, length offset, speed, direction, units, work
//   offset and position are the input's;
// - every step from the first cut on (moves with their modes, tool changes,
//   stops, labels, calls, unmodelled blocks) is the input's, in order; where
//   the two part at the end, what the input does past that point moves only
//   to reference or machine positions, and what the output does cuts nothing;
// - every label a call names is in the output.
// Coolant that differs is said, not refused.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/cancel.h"
#include "gcode/controller_model.h"

namespace trelvane {

struct ProofOptions {
  bool inputSiemens = false;   // read the input in the Siemens dialect
  bool outputSiemens = false;  // read the output in the Siemens dialect (its format is Siemens)
  bool lengthOffsetIsToolNumber = false;  // the input's H = T where it has no G43 (the user's statement)
};

// Where the two programs part, in plain words.
struct ProofDifference {
  std::uint64_t inputLine = 0;   // from 1; 0 where the input has no such line (its end)
  std::uint64_t outputLine = 0;
  std::string input;   // what the input does there
  std::string output;  // what the output does there
};

// A difference that does not refuse the output: its coolant.
struct ProofNote {
  std::uint64_t inputLine = 0;
  std::uint64_t outputLine = 0;
  std::string text;
};

// The proof, fed both programs line by line in any interleaving; it holds
// one side's steps only until the other side's matching step arrives.
class ProgramProof {
 public:
  explicit ProgramProof(ProofOptions options = {});
  ~ProgramProof();
  ProgramProof(const ProgramProof&) = delete;
  ProgramProof& operator=(const ProgramProof&) = delete;

  // Whether the input's length offset is H = T from its tool change (the
  // user's statement, for a program that writes no G43 for its tool); before
  // the input's first line only.
  void InputLengthFromToolNumber(bool on);
  // One line of the input (from 1).
  void Input(std::string_view line, std::uint64_t number);
  // One line of the output (from 1).
  void Output(std::string_view line, std::uint64_t number);
  // Steps of the input (output) not yet matched: how far a caller feeding
  // both from files lets one side run ahead.
  std::size_t InputPending() const;
  std::size_t OutputPending() const;

  // Both sides have run to the same place of the program (the body that
  // follows is the same lines on both sides, so it is not run): the machine
  // must be in one state on both. Afterwards both models forget what they
  // knew, and what follows is compared from that same unknown state.
  // `next` is the first of those lines: a mode or feed it sets itself need
  // not be the same before it.
  void Seam(std::uint64_t inputLine, std::uint64_t outputLine, std::string_view next = {});
  // Counts, for the seam form, the calls and labels of lines both sides
  // hold (the body), so that the label check sees them.
  void SharedLine(std::string_view line);

  // Both programs are read to their ends: the verdict.
  void Finish();
  // The first difference, once there is one; the proof stops at it.
  const std::optional<ProofDifference>& difference() const;
  // The first coolant difference, if any.
  const std::optional<ProofNote>& coolant() const;
  // Moves compared step for step, and whether a first cut was reached.
  std::uint64_t movesCompared() const;
  bool reachedFirstCut() const;

 private:
  struct Impl;
  Impl* impl_;
};

struct FileProof {
  std::optional<ProofDifference> difference;
  std::optional<ProofNote> coolant;
  std::uint64_t movesCompared = 0;
  bool reachedFirstCut = false;
  bool stopped = false;  // `stop` was raised: no verdict
};

// Runs the proof over two program files, reading each once, streaming.
// A raised `stop` ends it within a few thousand lines, with no verdict.
// Throws FileError when one cannot be read.
FileProof ProveFiles(const std::filesystem::path& input, const std::filesystem::path& output,
                     const ProofOptions& options, const CancelToken& stop = CancelToken::Never());

}  // namespace trelvane

#pragma once

// A small reading of a program's moves, written for the tests apart from the
// engine's own G-code reader: each G0, G1, G2, G3 and drilling cycle with
// the point it ends at (in the work coordinates, every axis the program has
// set so far), its arc centre or cycle words, its feed, and the modes it runs
// under, as the modal state of the program's blocks so far gives them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::test_support {

struct Move {
  std::size_t line = 0;               // from 1, in the file read
  std::optional<double> motion;       // 0 1 2 3 or a cycle's number; unknown when never set
  std::array<std::optional<double>, 6> end{};  // X Y Z A B C after the move; unknown until set
  std::array<std::optional<double>, 4> centre{};  // I J K R as written (arcs), R as written (cycles)
  std::array<std::optional<double>, 3> cycle{};   // Z Q P of a cycle block
  std::optional<double> feed;         // in effect, for every motion but G0
  std::optional<double> units;        // 20 or 21
  std::optional<double> plane;        // 17 18 19
  std::optional<double> workOffset;   // 54 to 59
};

// The moves of `lines` (each without its terminator), with the modal state
// read from the first line on; only moves on lines `from` to `to` (from 1,
// both included) are returned. `siemens` reads G70 and G71 as inch and
// millimetre, as a Siemens controller does.
std::vector<Move> MovesOf(const std::vector<std::string>& lines, std::size_t from, std::size_t to,
                          bool siemens = false);

// Compares the program's moves with the converted program's: the same count,
// and each pair the same wherever the program's move is known (an axis the
// program has never set, before its first move there, may stand anywhere in
// the converted program). The converted program's motion may be unknown on
// its first move only: the header's tool-length line moves with whatever
// motion its template leaves set. Returns what differs first, or nothing.
std::optional<std::string> CompareMoves(const std::vector<Move>& program, const std::vector<Move>& converted);

// The lines of `bytes`, split at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& bytes);

}  // namespace trelvane::test_support

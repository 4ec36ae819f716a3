#pragma once

// A made-up but CAM-shaped 3D finishing program for the benchmarks: the usual
// start block (program number, safety blocks, tool change, G43, spindle
// start), a ball-nose raster over a dome with millions of short X Y Z moves and
// an occasional F word, and an end block. Every byte depends on the size asked
// for only, so two runs measure the same input.

#include <cstdint>
#include <functional>
#include <string_view>

namespace trelvane::bench {

// How the moves are written: most posts leave G1 modal and write it on the
// first move of a row only; some write "G1 " in front of every move.
enum class MotionStyle { Modal, G1OnEveryMove };

// Calls `emit` with every line of a program of at least `targetBytes` bytes
// once written with CR LF (the raster stops at the first row end past it).
void GenerateCamProgram(std::uint64_t targetBytes, const std::function<void(std::string_view)>& emit,
                        MotionStyle style = MotionStyle::Modal);

}  // namespace trelvane::bench

#pragma once

// The controller model with a short way for the commonest block of a CAM
// program: a plain G0 or G1 move ("X1.2 Y3.4 Z-0.5", "G1 X5 F300") under
// G90, with nothing else in the block. Such a block is read here and handed
// to the sink as the same move, in the same state, as the model hands it;
// every other block goes to the model, which is first told what the short
// way changed. Moves and states are the model's, only sooner.

#include <cstdint>
#include <string_view>

#include "gcode/controller_model.h"

namespace trelvane {

class PlainMoveRunner {
 public:
  PlainMoveRunner(MachineSink& sink, ModelOptions options);

  // Runs one line (without its terminator), line `number` from 1.
  void Run(std::string_view line, std::uint64_t number);
  // The machine now.
  const MachineState& state();
  // What the model carries to the next block, and a start from it (see
  // ControllerModel::Carried).
  ControllerModel::Carried carried();
  void Resume(const ControllerModel::Carried& carried);
  // How many lines took the short way.
  std::uint64_t plainLines() const { return plainLines_; }

 private:
  bool RunPlain(std::string_view line, std::uint64_t number);

  MachineSink& sink_;
  ControllerModel model_;
  MachineState shadow_;       // the state, while the short way runs
  bool modelBehind_ = false;  // the short way ran since the model last ran
  bool shadowBehind_ = true;  // the model ran since the shadow was taken
  MachineEvent event_;
  std::uint64_t plainLines_ = 0;
};

}  // namespace trelvane

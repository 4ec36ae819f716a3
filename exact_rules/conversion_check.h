#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "exact_rules/body_filter.h"
#include "shop/controller_format.h"
#include "shop/findings.h"
#include "exact_rules/header_merge.h"

namespace trelvane {

// Watches one program's conversion for the places where the text rules
// misfire on blocks of another shape than the workshop's own ("G0 G90 Z50.",
// "S1000 M3", "G43 Z50. H1"). It rides on the body pass: the pass hands it
// every block whose scan found a text a rule looks for, with the block's line
// number, and nothing else, so the common motion block costs it nothing. It
// never changes what is written.
class ConversionCheck : public BodyWatcher {
 public:
  // `markers` tells where the header put its tool-length and spindle lines.
  ConversionCheck(ControllerFormat format, const HeaderMarkers& markers, ProgramFindings& findings);

  // One input block with its line number, the traits ScanBodyLine gave it
  // (never 0) and the output line number of the first line the body wrote for it.
  void Block(std::uint64_t number, std::string_view block, unsigned traits, std::uint64_t firstWritten) override;

  // After the last block: what only the whole program tells.
  void Finish();

 private:
  void Add(FindingKind kind, std::uint64_t number, std::uint64_t outputLine, std::string_view block,
           std::string_view written);
  void CheckHeaderSources(std::uint64_t number, std::string_view block, unsigned traits);
  void CheckToolLengthBlock(std::uint64_t number, std::string_view block, unsigned traits,
                            std::uint64_t firstWritten);
  void CheckBodyLines(std::uint64_t number, std::string_view block, unsigned traits, std::uint64_t firstWritten);

  ControllerFormat format_;
  const HeaderMarkers& markers_;
  ProgramFindings& findings_;
  MarkerRule toolLengthRule_;
  MarkerRule spindleRule_;
  std::uint64_t toolLengthSources_ = 0;  // "G0 G90" blocks so far
  std::uint64_t spindleSources_ = 0;     // blocks with an "S" so far
  bool toolChangedSinceToolLength_ = false;
  std::optional<Finding> firstToolLength_;  // the program's own first G43 block, rewritten
  std::optional<Finding> firstSpindleStart_;  // the program's first block that starts the spindle
};

// What is left of a block the body drops once the text of its drop patterns
// is blanked out (and the height after "G0 G90 Z"): a move or feed word left
// in it, outside a comment, is lost with the block.
std::string WithoutDropPatterns(std::string_view block);

}  // namespace trelvane

// A converted program drawn over the program it came from: with the same
// part of the view, every pixel a move draws from the first cut on is the
// same on both sides, whatever the header and footer around it do. (The
// G-code rules prove this of every program they convert; the exact rules
// may move the first cut's plunge, which the viewer marks.)

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "shop/run_window.h"
#include "tests/support/test_files.h"
#include "toolpath/toolpath.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = TRELVANE_SOURCE_DIR;

// The pixels drawn last by the first cut's line or a later one.
std::set<std::pair<int, int>> FromFirstCut(const ToolpathPicture& picture) {
  std::set<std::pair<int, int>> pixels;
  for (int row = 0; row < picture.height(); ++row) {
    for (int column = 0; column < picture.width(); ++column) {
      if (picture.LineAt(column, row) >= picture.summary().firstCutLine) pixels.emplace(column, row);
    }
  }
  return pixels;
}

TEST(ToolpathOverlay, ConvertedProgramCutsWhereItsInputCuts) {
  struct Case {
    const char* program;
    ControllerFormat format;
    RuleSet rules;
  };
  const Case cases[] = {
      {"tests/conversion/gcode_programs/mastercam_two_tools.tap", ControllerFormat::Fanuc, RuleSet::kGcode},
      {"tests/conversion/gcode_programs/haas_fusion_inch.tap", ControllerFormat::Mitsubishi, RuleSet::kGcode},
      {"tests/conversion/gcode_programs/fusion_mach3.tap", ControllerFormat::Siemens, RuleSet::kGcode},
      {"examples/pocket.tap", ControllerFormat::Kavrel, RuleSet::kGcode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    test_support::TempDir out;
    const fs::path input = kSource / c.program;
    ConversionSettings settings;
    settings.format = c.format;
    settings.rules = c.rules;
    settings.appFolder = kSource / "templates";
    settings.outputFolder = out.path();
    ASSERT_TRUE(ConvertPrograms({{input, input.filename().string()}}, settings, NoWindow()).ok());

    ToolpathOptions options;
    options.view = ToolpathView::kIso;
    options.width = 400;
    options.height = 300;
    const ToolpathResult first = DrawToolpath(input, options);
    ASSERT_EQ(first.outcome, ToolpathResult::Outcome::kDrawn) << first.message;
    // Both in the input's frame: the header's moves may reach further.
    options.margin = 0;
    options.extent = ToolpathExtent{first.picture.fit().uMin - first.picture.fit().left / first.picture.fit().scale,
                                    first.picture.fit().uMin + (options.width - 1 - first.picture.fit().left) /
                                                                   first.picture.fit().scale,
                                    first.picture.fit().vMax - (options.height - 1 - first.picture.fit().top) /
                                                                   first.picture.fit().scale,
                                    first.picture.fit().vMax + first.picture.fit().top / first.picture.fit().scale};
    const ToolpathResult in = DrawToolpath(input, options);
    options.model.siemens = c.format == ControllerFormat::Siemens;
    const ToolpathResult outResult = DrawToolpath(OutputPath(out.path(), input.filename().string()), options);
    ASSERT_EQ(outResult.outcome, ToolpathResult::Outcome::kDrawn) << outResult.message;
    ASSERT_TRUE(in.picture.summary().firstCut);
    ASSERT_TRUE(outResult.picture.summary().firstCut);
    const auto inPixels = FromFirstCut(in.picture), outPixels = FromFirstCut(outResult.picture);
    EXPECT_GT(inPixels.size(), 100u);
    std::vector<std::pair<int, int>> onlyIn, onlyOut;
    std::set_difference(inPixels.begin(), inPixels.end(), outPixels.begin(), outPixels.end(), std::back_inserter(onlyIn));
    std::set_difference(outPixels.begin(), outPixels.end(), inPixels.begin(), inPixels.end(), std::back_inserter(onlyOut));
    EXPECT_TRUE(onlyIn.empty() && onlyOut.empty())
        << onlyIn.size() << " pixels only in the input's path, " << onlyOut.size() << " only in the output's"
        << (onlyIn.empty() ? "" : ", the first at line " + std::to_string(in.picture.LineAt(onlyIn[0].first, onlyIn[0].second)))
        << (onlyOut.empty() ? "" : ", the first at output line " + std::to_string(outResult.picture.LineAt(onlyOut[0].first, onlyOut[0].second)));
  }
}

}  // namespace
}  // namespace trelvane

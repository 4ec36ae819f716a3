/*
 * Builds the `plot` subcommand, which draws one program's toolpath into a PNG picture. The --view
 * and --size texts are validated as they are parsed; RunPlot then turns them into ToolpathOptions,
 * draws under an InterruptGuard so a signal stops the drawing, and writes the PNG only once the
 * drawing is complete. Each outcome and any FileError maps to exit status 0, 1, or 128 plus the
 * signal.
 */
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/printable.h"
#include "files/file_error.h"
#include "files/path_text.h"
#include "toolpath/toolpath.h"
#include "toolpath/toolpath_png.h"

namespace trelvane {
namespace {

// The largest picture side: a picture and its line per pixel take 11 bytes
// a pixel, 1.1 GB at this size squared.
constexpr int kMaxSide = 10000;

// The size default is a text ParseSize accepts.
struct PlotOptions {
  std::string input;
  std::string output;
  std::string view = "top";
  std::string size = "1200x900";
};

// "1200x900" into its two numbers, each from 1 to kMaxSide.
bool ParseSize(const std::string& text, int& width, int& height) {
  // Splits at the first x or X; an x at either end leaves one side empty and fails, e.g. "x900" or
  // "1200x".
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  const auto number = [](const std::string& digits, int& value) {
    // At most five digits keeps std::stoi within int, and digits only rejects signs and spaces;
    // "12x3x4" fails here, its height being "3x4".
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(digits);
    // E.g. "1200x900" gives 1200 and 900; "0x900" fails, as 0 is below 1.
    return value >= 1 && value <= kMaxSide;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

int RunPlot(const PlotOptions& plot) {
  ToolpathOptions options;
  options.view = *ParseToolpathView(plot.view);
  // The result goes untested: --size was checked on parsing, and its default parses.
  ParseSize(plot.size, options.width, options.height);
  // Installed before drawing, so Ctrl-C raises the token DrawToolpath watches.
  InterruptGuard interrupt;
  try {
    ToolpathResult result = DrawToolpath(PathOfText(plot.input), options, {}, interrupt.token());
    switch (result.outcome) {
      case ToolpathResult::Outcome::kStopped:
        // The picture is written only after the switch, so a stopped drawing leaves no file.
        std::cerr << "trelvane-cli: stopped; " << Printable(plot.output) << " was not written\n";
        return interrupt.ExitStatus();
      case ToolpathResult::Outcome::kRefused:
        std::cerr << "trelvane-cli: " << Printable(plot.input) << ": " << Printable(result.message) << "\n";
        return kExitFailed;
      case ToolpathResult::Outcome::kDrawn:
        break;
    }
    // A file that cannot be read or written lands in the catch below as exit status 1.
    WritePng(PathOfText(plot.output), result.picture);
    // The summary goes to standard output, while errors go to standard error.
    std::cout << Printable(plot.output) << ": " << Printable(result.picture.summary().Text()) << "\n";
  } catch (const FileError& error) {
    std::cerr << "trelvane-cli: " << Printable(error.what()) << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

CommandRunner AddPlotCommand(CLI::App& app) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* plot = app.add_subcommand(
      "plot",
      "Draw PROGRAM's toolpath, as the controller model runs it, into a PNG picture: feeds solid, rapids "
      "dashed, each tool in its colour, a ring where the first cut starts; returns to reference and "
      "machine moves left out. Prints what is drawn in words. Exit status 0: written, 1: the program "
      "cannot be drawn (its line is named) or a file cannot be read or written, 2: usage.");
  plot->add_option("program", options->input, "The part program (.tap or .ncd)")->required();
  plot->add_option("-o,--output", options->output, "The picture to write (.png)")->required();
  plot->add_option("--view", options->view, "top (XY, the default), front (XZ), side (YZ) or iso")
      ->check([](const std::string& value) {
        return ParseToolpathView(value) ? std::string()
                                        : "unknown view \"" + value + "\" (top, front, side or iso)";
      });
  plot->add_option("--size", options->size, "The picture's WIDTHxHEIGHT in pixels (default 1200x900)")
      ->check([](const std::string& value) {
        int width = 0, height = 0;
        return ParseSize(value, width, height)
                   ? std::string()
                   : "not a size \"" + value + "\" (WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) + ")";
      });
  return [plot, options]() -> int {
    if (!plot->parsed()) return -1;
    return RunPlot(*options);
  };
}

}  // namespace trelvane

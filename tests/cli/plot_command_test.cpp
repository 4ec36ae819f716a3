// trelvane-cli plot, run as a user runs it: the picture written and read
// back by libpng, programs it cannot draw, files it cannot read or write,
// and arguments it refuses.

#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "toolpath/toolpath.h"

namespace trelvane {
namespace {

using test_support::ProcessResult;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

// Runs the built trelvane-cli with exactly these arguments and no subcommand added.
ProcessResult Cli(const Lines& args) { return RunProgram(TRELVANE_CLI, args); }

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `read` stays false unless decoding finished; `pixels` then holds width × height entries, row by
// row from the top left.
struct Png {
  bool read = false;
  png_uint_32 width = 0, height = 0;
  std::vector<Rgb> pixels;
  // Counts pixels that are exactly this colour.
  int Count(Rgb colour) const {
    int n = 0;
    for (const Rgb& p : pixels) n += p == colour;
    return n;
  }
};

// The file as libpng reads it (its simplified reader), as RGB.
Png ReadPng(const std::filesystem::path& path) {
  Png out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A file that is missing or is not a PNG leaves `read` false and `pixels` empty.
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return out;
  // Asks for 8-bit RGB whatever the file stores, so each pixel takes three bytes.
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format set just above; the row stride 0 passed next means rows are
  // packed with no padding.
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return out;
  out.width = image.width;
  out.height = image.height;
  // Groups the bytes in threes; the `i + 2` bound keeps the last group inside the buffer.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) out.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  out.read = true;
  return out;
}

// Two tools: a square pocket with tool 1, a slot with tool 2.
const Lines kTwoTools = {
    "%", "O1000", "G21 G90 G17", "T1 M6", "G0 X0 Y0 Z25", "G0 Z5", "G1 Z-5 F100", "G1 X50", "G1 Y50", "G1 X0",
    "G1 Y0", "G0 Z25", "T2 M6", "G0 X60 Y0 Z5", "G1 Z-2", "G1 Y50", "G0 Z25", "M30", "%",
};

class PlotCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteLines(program, kTwoTools); }
  TempDir dir;
  // These paths are built from `dir`, which is declared before them and so is constructed first.
  std::filesystem::path program = dir / "pocket.tap";
  std::filesystem::path picture = dir / "pocket.png";
};

// The first case gives no options, so its size 1200 × 900 is the default; "200X300" shows that an
// upper-case X is accepted as the separator.
TEST_F(PlotCommandTest, WritesThePictureOfEachViewAtItsSize) {
  const struct {
    Lines options;
    png_uint_32 width, height;
  } cases[] = {
      {{}, 1200, 900},
      {{"--view", "top", "--size", "300x200"}, 300, 200},
      {{"--view", "front", "--size", "640x480"}, 640, 480},
      {{"--view", "side", "--size", "200X300"}, 200, 300},
      {{"--view", "iso", "--size", "101x99"}, 101, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The old picture is removed so that each case proves it wrote a new file.
    std::filesystem::remove(picture);
    Lines args = {"plot", program.string(), "-o", picture.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Z runs from -5 to 25, and the first cut is the first G1, which starts at X0 Y0 Z5.
    EXPECT_EQ(run.out, picture.string() +
                           ": 11 moves, tools 1 and 2, X 0 to 60 mm, Y 0 to 50 mm, Z -5 to 25 mm, first cut at X0 Y0 "
                           "Z5 mm\n");
    const Png png = ReadPng(picture);
    ASSERT_TRUE(png.read);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // White ground, both tools' colours and the first cut's ring.
    EXPECT_GT(png.Count(kBackground), static_cast<int>(c.width * c.height) / 2);
    EXPECT_GT(png.Count(ToolColour(1)), 50);
    EXPECT_GT(png.Count(ToolColour(2)), 20);
    EXPECT_GT(png.Count(kFirstCutColour), 10);
  }
}

TEST_F(PlotCommandTest, TopViewPutsTheSquareWhereTheFitSays) {
  // X 0..60, Y 0..50 in 141 x 101 with the margin of 20: room 100 x 60, scale
  // min(100/60, 60/50) = 1.2, left 20 + (100 - 72)/2 = 34, top 20. The
  // square's top edge (Y50) is row 20 from column 34 to 94; the slot is
  // column 34 + 72 = 106.
  ProcessResult run = Cli({"plot", program.string(), "-o", picture.string(), "--size", "141x101"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Png png = ReadPng(picture);
  ASSERT_TRUE(png.read);
  // The pixel index is row × 141 + column because the rows are packed 141 pixels wide.
  for (int column = 34; column <= 94; ++column) EXPECT_EQ(png.pixels[20 * 141 + column], ToolColour(1)) << column;
  // The slot at X60 runs from Y0 to Y50, which is rows 80 up to 20 at the scale of 1.2.
  for (int row = 20; row <= 80; ++row) EXPECT_EQ(png.pixels[row * 141 + 106], ToolColour(2)) << row;
  // Row 50, column 64 is the centre of the square (X25 Y25); only the tool's path is drawn, so it
  // stays background.
  EXPECT_EQ(png.pixels[50 * 141 + 64], kBackground);
}

TEST_F(PlotCommandTest, AProgramTheModelCannotRunIsRefusedWithItsLine) {
  Lines macro = kTwoTools;
  // Index 8 is the ninth line because the "%" on the first line is counted.
  macro[8] = "G1 Y[#100+50]";  // line 9
  WriteLines(program, macro);
  ProcessResult run = Cli({"plot", program.string(), "-o", picture.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "trelvane-cli: " + program.string() + ": line 9: the model cannot run this block: G1 Y[#100+50]\n");
  // A refused program writes no picture at all, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(picture));
}

// The three cases are an input that is missing, an output in a folder that does not exist, and an
// input that is a folder.
TEST_F(PlotCommandTest, FilesThatCannotBeReadOrWrittenFail) {
  const struct {
    std::filesystem::path input, output;
    std::string named;
  } cases[] = {
      {dir / "missing.tap", picture, (dir / "missing.tap").string()},
      {program, dir / "no folder" / "pocket.png", (dir / "no folder" / "pocket.png").string()},
      {dir.path(), picture, dir.path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    ProcessResult run = Cli({"plot", c.input.string(), "-o", c.output.string()});
    EXPECT_EQ(run.exitCode, 1);
    // Each failure must name the offending path, and no output file may appear.
    EXPECT_TRUE(Mentions(run.err, c.named)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

// View names are case-sensitive ("TOP" is refused); sizes with a zero, a missing side, a minus
// sign, 20000, a third side or exponent notation are all refused.
TEST_F(PlotCommandTest, UsageErrorsExitTwoAndWriteNothing) {
  const struct {
    Lines args;
    std::string said;
  } cases[] = {
      {{"--view", "back"}, "unknown view \"back\""},
      {{"--view", "TOP"}, "unknown view"},
      {{"--size", "0x5"}, "not a size"},
      {{"--size", "12x"}, "not a size"},
      {{"--size", "x9"}, "not a size"},
      {{"--size", "100"}, "not a size"},
      {{"--size", "-5x5"}, "not a size"},
      {{"--size", "20000x10"}, "not a size"},
      {{"--size", "10x10x10"}, "not a size"},
      {{"--size", "1e3x10"}, "not a size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Lines args = {"plot", program.string(), "-o", picture.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Mentions(run.err, c.said)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
  // A run without -o and a run without a program are also usage errors.
  for (const Lines& args : {Lines{"plot", program.string()}, Lines{"plot", "-o", picture.string()}}) {
    EXPECT_EQ(Cli(args).exitCode, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(picture));
}

}  // namespace
}  // namespace trelvane

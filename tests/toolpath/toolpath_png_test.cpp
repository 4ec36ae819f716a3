// The picture written as a PNG and read back by libpng: size, colour type,
// every pixel as drawn.

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "tests/support/test_files.h"
#include "toolpath/toolpath_png.h"

namespace trelvane {
namespace {

// Decodes PNG bytes held in memory with libpng and checks them against the picture they came from.
// Source holds the bytes and a read position, ReadBytes is the callback libpng pulls data through,
// and Decode wires the two together, reads the whole image untransformed and flattens its rows
// into one RGB vector. The tests draw a small triangle, encode it or write it to a file, then
// compare the decoded size, bit depth, colour type and every pixel with the picture's own.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0;
  std::vector<std::uint8_t> rgb;
};

struct Source {
  const std::string* bytes;
  std::size_t at = 0;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // A read past the end calls png_error, which jumps back to Decode's setjmp, so a short stream
  // fails the test rather than reading beyond the string.
  if (source->at + length > source->bytes->size()) png_error(png, "short");
  std::memcpy(out, source->bytes->data() + source->at, length);
  source->at += length;
}

Decoded Decode(const std::string& bytes) {
  Decoded d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source source{&bytes};
  // The jump point must be set before libpng reads anything; on an error control returns here with
  // a nonzero value, the structures are freed and an empty Decoded comes back.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng cannot read it";
    return {};
  }
  png_set_read_fn(png, &source, ReadBytes);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  d.depth = png_get_bit_depth(png, info);
  d.type = png_get_color_type(png, info);
  png_bytepp rows = png_get_rows(png, info);
  // Each row is copied as three bytes a pixel, as 8-bit RGB has, so a 64-wide row gives 192 bytes.
  for (png_uint_32 row = 0; row < d.height; ++row) d.rgb.insert(d.rgb.end(), rows[row], rows[row] + d.width * 3);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

const char* kTriangle = "G21 G90\nT4 M6\nG0 X0 Y0 Z0\nG1 X30\nG1 Y20\nG1 X0 Y0\n";

TEST(ToolpathPng, ReadsBackAsDrawn) {
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{300, 17}, std::pair{1, 1}}) {
    ToolpathOptions options;
    options.width = width;
    options.height = height;
    options.margin = 3;
    ToolpathResult r = DrawToolpathText(kTriangle, options);
    ASSERT_EQ(r.outcome, ToolpathResult::Outcome::kDrawn);
    const Decoded d = Decode(EncodePng(r.picture));
    EXPECT_EQ(d.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(d.height, static_cast<png_uint_32>(height));
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.rgb, r.picture.rgb());
  }
}

TEST(ToolpathPng, WritesTheFileAndSaysWhenItCannot) {
  test_support::TempDir dir;
  ToolpathOptions options;
  options.width = 80;
  options.height = 60;
  ToolpathResult r = DrawToolpathText(kTriangle, options);
  WritePng(dir / "triangle.png", r.picture);
  const Decoded d = Decode(test_support::ReadBytes(dir / "triangle.png"));
  EXPECT_EQ(d.rgb, r.picture.rgb());
  int toolPixels = 0;
  // The triangle is cut with T4, so more than 50 pixels in tool 4's colour shows its lines were
  // drawn in that colour.
  for (std::size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
    toolPixels += d.rgb[i] == ToolColour(4).r && d.rgb[i + 1] == ToolColour(4).g && d.rgb[i + 2] == ToolColour(4).b;
  }
  EXPECT_GT(toolPixels, 50);
  // The folder does not exist, so the write throws, and the listing after it shows no stray file
  // was left in dir.
  EXPECT_THROW(WritePng(dir / "no folder" / "triangle.png", r.picture), FileError);
  EXPECT_EQ(test_support::FileNames(dir.path()), std::vector<std::string>{"triangle.png"});
}

}  // namespace
}  // namespace trelvane

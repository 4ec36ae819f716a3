/*
 * Encodes a ToolpathPicture as an 8-bit RGB PNG held in memory through libpng, then writes those
 * bytes to a file. EncodePng points libpng's row table into the picture's own RGB buffer and
 * collects the output in a string through AppendBytes. A libpng error, raised through Failed's
 * longjmp, frees the write and info structs and becomes a std::runtime_error. WritePng encodes
 * first, so a failed encoding throws before any output file is made.
 */
#include "toolpath/toolpath_png.h"

#include <png.h>

#include <stdexcept>
#include <vector>

#include "files/safe_output_file.h"

namespace trelvane {
namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The output is a string, so there is nothing to flush.
void NoFlush(png_structp) {}

// libpng's errors end the encoding by a jump back to EncodePng.
void Failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped and the encoding goes on.
void Warned(png_structp, png_const_charp) {}

}  // namespace

std::string EncodePng(const ToolpathPicture& picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Warned);
  if (png == nullptr) throw std::runtime_error("libpng cannot start");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng cannot start");
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height()));
  // Each row is width times 3 bytes: a 4 x 2 picture gives a stride of 12, with rows starting at
  // bytes 0 and 12 of rgb().
  const std::size_t stride = static_cast<std::size_t>(picture.width()) * 3;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    rows[row] = const_cast<png_bytep>(picture.rgb().data() + row * stride);
  }
  // Nothing below owns anything a jump back could leak but the two structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng cannot encode the picture");
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void WritePng(const std::filesystem::path& path, const ToolpathPicture& picture) {
  const std::string bytes = EncodePng(picture);
  SafeOutputFile file(path);
  file.writer().WriteBytes(bytes);
  file.Commit();
}

}  // namespace trelvane

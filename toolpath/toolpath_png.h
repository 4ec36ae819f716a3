#pragma once

// A toolpath picture as a PNG file (8-bit RGB, the white background as it
// is), written by Debian's libpng. Built only where libpng is found.

#include <filesystem>
#include <string>

#include "toolpath/toolpath.h"

namespace trelvane {

// The PNG file's bytes.
std::string EncodePng(const ToolpathPicture& picture);

// Writes the picture to `path` as a PNG, through a temporary file renamed
// over it once on the disk. Throws FileError when it cannot be written.
void WritePng(const std::filesystem::path& path, const ToolpathPicture& picture);

}  // namespace trelvane

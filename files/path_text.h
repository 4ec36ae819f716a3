#pragma once

// Names travel through the program as text: the bytes of the name on POSIX,
// UTF-8 on Windows (what path::string() gives there). A path is made from
// such text here, never by the path's own constructor, which on Windows
// would read the bytes as Latin-1 and make "Ã©" of "é". Bytes that are no
// UTF-8 (which no Windows name can hold) become U+FFFD there: such a path
// names no file, and opening it fails as for any missing file.

#include <filesystem>
#include <string_view>

namespace trelvane {

// In the platform's file (platform_posix.cpp, platform_windows.cpp).
std::filesystem::path PathOfText(std::string_view text);

// `folder` joined with the name `name`.
inline std::filesystem::path Join(const std::filesystem::path& folder, std::string_view name) {
  return folder / PathOfText(name);
}

}  // namespace trelvane

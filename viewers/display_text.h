#pragma once

// Turning the engine's bytes and paths into text for the windows.

#include <QString>

#include <filesystem>
#include <string>

namespace trelvane {

// Shows the bytes of a workshop file: UTF-8 when they are valid UTF-8,
// otherwise one character per byte (Latin-1), so no byte is ever dropped.
QString TextForDisplay(const std::string& bytes);

// A path as the user's platform writes it.
QString DisplayPath(const std::filesystem::path& path);

}  // namespace trelvane

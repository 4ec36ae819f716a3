#pragma once

#include <filesystem>

namespace trelvane {

// The folder of the running program, where its templates and help document
// lie. `argv0` is the fallback where the system cannot say.
std::filesystem::path AppFolder(const char* argv0 = nullptr);

}  // namespace trelvane

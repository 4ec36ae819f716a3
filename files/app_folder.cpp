/*
 * Finds the running program's folder from the system's own path, then from an absolute argv0, then
 * from the current folder, which comes back empty on error.
 */
#include "files/app_folder.h"

#include <system_error>

#include "files/platform.h"

namespace trelvane {

std::filesystem::path AppFolder(const char* argv0) {
  std::error_code error;
  const std::filesystem::path self = platform::RunningProgramPath();
  if (!self.empty()) return self.parent_path();
  if (argv0 != nullptr) {
    std::filesystem::path given = std::filesystem::absolute(argv0, error);
    if (!error) return given.parent_path();
  }
  return std::filesystem::current_path(error);
}

}  // namespace trelvane

#include "maintenance/delete_outputs.h"

#include "files/file_error.h"
#include "files/platform.h"
#include "maintenance/output_name.h"
#include "files/path_text.h"

namespace trelvane {

DeleteResult DeleteOutputs(const std::filesystem::path& outputFolder, const std::vector<std::string>& entries) {
  DeleteResult result;
  for (const std::string& name : entries) {
    if (std::string refusal = OutputNameRefusal(name); !refusal.empty()) {
      result.failures.push_back({name, "not deleted: " + refusal});
      continue;
    }
    const std::filesystem::path path = Join(outputFolder, name);
    // The one name goes, not a recursive remove: a folder that happens to
    // be named "X.ncd" is refused, never emptied.
    try {
      platform::Remove(path);
      result.deleted.push_back(name);
    } catch (const FileError& error) {
      result.failures.push_back({name, FileError(path, "delete", error.reason()).what()});
    }
  }
  return result;
}

std::string DeleteFailureMessage(const DeleteResult& result) {
  if (result.ok()) return {};
  return BatchFailureMessage("delete", result.failures, result.failures.size() + result.deleted.size());
}

}  // namespace trelvane

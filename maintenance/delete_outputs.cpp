#include "maintenance/delete_outputs.h"

#include <unistd.h>

#include <cerrno>

#include "files/file_error.h"
#include "maintenance/output_name.h"

namespace trelvane {

DeleteResult DeleteOutputs(const std::filesystem::path& outputFolder, const std::vector<std::string>& entries) {
  DeleteResult result;
  for (const std::string& name : entries) {
    if (std::string refusal = OutputNameRefusal(name); !refusal.empty()) {
      result.failures.push_back({name, "not deleted: " + refusal});
      continue;
    }
    const std::filesystem::path path = outputFolder / name;
    // unlink, not a recursive remove: a folder that happens to be named
    // "X.ncd" is refused, never emptied.
    if (::unlink(path.c_str()) == 0) {
      result.deleted.push_back(name);
    } else {
      result.failures.push_back({name, FileError::FromErrno(path, "delete", errno).what()});
    }
  }
  return result;
}

std::string DeleteFailureMessage(const DeleteResult& result) {
  if (result.ok()) return {};
  return BatchFailureMessage("delete", result.failures, result.failures.size() + result.deleted.size());
}

}  // namespace trelvane

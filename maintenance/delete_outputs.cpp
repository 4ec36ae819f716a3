#include "maintenance/delete_outputs.h"

#include <optional>

#include "files/file_error.h"
#include "files/open_file.h"
#include "files/platform.h"
#include "maintenance/output_name.h"
#include "files/path_text.h"

namespace trelvane {

DeleteResult DeleteOutputs(const std::filesystem::path& outputFolder, const std::vector<std::string>& entries,
                           const CancelToken& cancel) {
  DeleteResult result;
  // The folder's lock, as Convert and Modify take it around their replaces:
  // a Modify replacing a program here finishes first, so its rename can
  // never bring back a program deleted meanwhile, and a Modify that starts
  // later finds the program gone and leaves its place empty. A folder that
  // cannot be locked at all (a share without locks) is deleted in all the
  // same and noted; one that cannot even be opened fails every name.
  std::optional<FolderLock> lock;
  try {
    lock.emplace(outputFolder, cancel);
  } catch (const Cancelled&) {
    result.cancelled = true;
    return result;
  } catch (const FileError& error) {
    for (const std::string& name : entries) result.failures.push_back({name, error.what()});
    return result;
  }
  if (!lock->held()) NoteUnlockedFolder(result.unlocked, lock->unlocked());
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
  std::string message;
  if (result.cancelled) {
    message = "Delete was interrupted while it waited for the output folder. No file was deleted.";
  } else if (!result.failures.empty()) {
    message = BatchFailureMessage("delete", result.failures, result.failures.size() + result.deleted.size());
  }
  for (const UnlockedFolder& unlocked : result.unlocked) {
    if (!message.empty()) message += "\n\n";
    message += "Warning: the folder \"" + unlocked.folder.string() + "\" could not be locked (" + unlocked.reason +
               "); its programs were deleted without the lock, so a Modify replacing one there at the same "
               "time may have brought it back: look whether they are gone";
  }
  return message;
}

}  // namespace trelvane

#pragma once

// The Delete command's file work: the chosen converted programs go for good.

#include <filesystem>
#include <string>
#include <vector>

#include "files/cancel.h"
#include "files/open_file.h"
#include "shop/entry.h"

namespace trelvane {

inline constexpr const char* kDeleteConfirmPrompt = "Are you sure you want to Delete?";
inline constexpr const char* kDeleteConfirmTitle = "Confirm";

// How a Delete ended.
struct DeleteResult {
  std::vector<std::string> deleted;    // in the order done
  std::vector<EntryFailure> failures;  // files that are still there, or were never found
  std::vector<UnlockedFolder> unlocked;  // the folder, when deleted in without its lock
  bool cancelled = false;                // stopped while waiting for the lock: nothing deleted

  // Every file went as asked, under the folder's lock.
  bool ok() const { return failures.empty() && unlocked.empty() && !cancelled; }
};

// Deletes the file of each entry name, in list order, from `outputFolder`. A
// file that cannot be deleted (gone already, write-protected folder, a folder
// of that name) is reported and the others still go. Only plain names that end
// in ".ncd" (any case) are deleted; anything else is reported and left alone.
// The files go with the folder locked, as Convert and Modify lock it: a
// Modify replacing programs there finishes first (a wait that a stop on
// `cancel` ends, deleting nothing). A folder that cannot be locked at all is
// deleted in without the lock and noted in `unlocked`.
DeleteResult DeleteOutputs(const std::filesystem::path& outputFolder, const std::vector<std::string>& entries,
                           const CancelToken& cancel = CancelToken::Never());

// What went wrong, program by program, for a message box, and a warning when
// the folder could not be locked; empty when every file went (Delete then
// ends without a message).
std::string DeleteFailureMessage(const DeleteResult& result);

}  // namespace trelvane

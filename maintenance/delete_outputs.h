#pragma once

// The Delete command's file work: the chosen converted programs go for good.

#include <filesystem>
#include <string>
#include <vector>

#include "shop/entry.h"

namespace trelvane {

inline constexpr const char* kDeleteConfirmPrompt = "Are you sure you want to Delete?";
inline constexpr const char* kDeleteConfirmTitle = "Confirm";

// How a Delete ended.
struct DeleteResult {
  std::vector<std::string> deleted;    // in the order done
  std::vector<EntryFailure> failures;  // files that are still there, or were never found

  bool ok() const { return failures.empty(); }
};

// Deletes the file of each entry name, in list order, from `outputFolder`. A
// file that cannot be deleted (gone already, write-protected folder, a folder
// of that name) is reported and the others still go. Only plain names that end
// in ".ncd" (any case) are deleted; anything else is reported and left alone.
DeleteResult DeleteOutputs(const std::filesystem::path& outputFolder, const std::vector<std::string>& entries);

// What went wrong, program by program, for a message box; empty when every
// file went (Delete then ends without a message).
std::string DeleteFailureMessage(const DeleteResult& result);

}  // namespace trelvane

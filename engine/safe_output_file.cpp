/*
 * Writes output through a temporary part file, and the target is touched only when Commit replaces
 * it. The destructor removes the part file if Commit was never reached.
 */
#include "engine/safe_output_file.h"

#include <sys/stat.h>

#include "engine/file_error.h"
#include "engine/posix_file.h"

namespace trelvane {

SafeOutputFile::SafeOutputFile(std::filesystem::path target, std::optional<mode_t> rights)
    : target_(std::move(target)) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw FileError(target_, "write", "a folder of that name is in the way");
  }
  // With rights given, the part file starts at 0600, so it is never wider open than the asked mode
  // before fchmod sets it.
  const int fd = CreatePartFile(target_, rights ? 0600 : 0666, temporary_);
  if (rights) ::fchmod(fd, *rights);
  try {
    writer_ = std::make_unique<LineWriter>(fd, target_);
  } catch (...) {
    RemoveQuietly(temporary_);  // the writer closed the descriptor
    throw;
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (!committed_) {
    writer_->Abandon();
    RemoveQuietly(temporary_);
  }
}

void SafeOutputFile::Commit(FolderFlush folderFlush) {
  writer_->SyncAndClose();
  ReplaceFile(temporary_, target_);
  // This is set only after the replace succeeds: if ReplaceFile throws, the destructor still
  // removes the part file, while a failing folder sync no longer does.
  committed_ = true;
  if (folderFlush == FolderFlush::kNow) SyncFolder(target_.parent_path());
}

}  // namespace trelvane

#include "files/open_file.h"

#include <utility>

#include "files/file_error.h"

namespace trelvane {

bool StateOfPath(const std::filesystem::path& path, FileState& state) {
  return platform::StateOfPath(path, platform::Links::kFollow, state);
}

OpenFile::OpenFile(std::filesystem::path path) : path_(std::move(path)) {
  file_ = platform::OpenForReading(path_, &opened_);
}

OpenFile::~OpenFile() = default;

void OpenFile::CheckUnchanged(const std::string& doing) const {
  FileState now;
  platform::StateOf(file_, now);
  FileState named;
  const bool stillNamed = StateOfPath(path_, named) && named.SameFileAs(opened_);
  if (!now.Unchanged(opened_) || !stillNamed) {
    throw FileError(path_, "use", "it changed while " + doing + "; nothing made from it was kept");
  }
}

FolderLock::FolderLock(const std::filesystem::path& folder) : folder_(platform::LockFolder(folder)) {
  // A file system without locks still lets the command work, unguarded.
}

FolderLock::~FolderLock() = default;  // closing the folder releases the lock

}  // namespace trelvane

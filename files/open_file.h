#pragma once

// A file opened once for every pass a command makes over it, with what it was
// when opened: a program or template that changes while it is being read (a
// CAM system still writing it, an editor saving it, a rename over it) is
// found out before anything made from it counts as written.

#include <filesystem>
#include <string>

#include "files/platform.h"

namespace trelvane {

// Which file a path names and what state it is in.
using FileState = platform::FileState;

// The state of the file `path` names, following links; false when it names none.
bool StateOfPath(const std::filesystem::path& path, FileState& state);

// A regular file open for reading. Readers take it by reference and read it
// at their own offsets, so any number of passes share the one descriptor.
class OpenFile {
 public:
  // Opens `path` as platform::OpenForReading does. Throws FileError.
  explicit OpenFile(std::filesystem::path path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  const platform::NativeFile& native() const { return file_; }
  const std::filesystem::path& path() const { return path_; }
  // What the file was when it was opened.
  const FileState& opened() const { return opened_; }

  // Throws FileError saying the file changed while `doing` (e.g. "being
  // converted") when its size or times moved since it was opened, or its path
  // now names another file.
  void CheckUnchanged(const std::string& doing) const;

 private:
  std::filesystem::path path_;
  platform::NativeFile file_;
  FileState opened_;
};

// Holds an advisory lock on a folder while it lives, so two commands on one
// output folder never interleave their replaces. The lock is the kernel's:
// no lock file, and a killed process leaves nothing behind.
class FolderLock {
 public:
  // Waits for the lock. Throws FileError naming the folder when it cannot be opened.
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  platform::LockedFolder folder_;
};

}  // namespace trelvane

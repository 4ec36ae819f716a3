#pragma once

// A file opened once for every pass a command makes over it, with what it was
// when opened: a program or template that changes while it is being read (a
// CAM system still writing it, an editor saving it, a rename over it) is
// found out before anything made from it counts as written.

#include <filesystem>
#include <string>
#include <vector>

#include "files/cancel.h"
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
  // now names another file; a look at the file that fails (a disk error)
  // throws FileError ("read") with the system's reason instead.
  void CheckUnchanged(const std::string& doing) const;

 private:
  std::filesystem::path path_;
  platform::NativeFile file_;
  FileState opened_;
};

// A folder a command replaced programs in without holding its lock, because
// the folder cannot be locked at all (a network share without locks, say).
struct UnlockedFolder {
  std::filesystem::path folder;
  std::string reason;  // the system's, e.g. "No locks available"
};

// What a command does where the folder cannot be locked.
enum class LockPolicy {
  kGoOnWithWarning,  // replace the programs all the same, and say so
  kRefuse,           // replace nothing there, and say why
};

// The warning of a command that replaced programs in `unlocked.folder`
// without its lock: what could not be locked, why, and what that risks.
std::string UnlockedFolderWarning(const UnlockedFolder& unlocked);

// Why a command under LockPolicy::kRefuse replaces nothing in `unlocked.folder`.
std::string UnlockedFolderRefusal(const UnlockedFolder& unlocked);

// Adds `unlocked` to `folders` unless that folder is there already: a
// command warns once per folder.
void NoteUnlockedFolder(std::vector<UnlockedFolder>& folders, const UnlockedFolder& unlocked);

// Appends to a closing message a paragraph per folder, "Warning: " and
// UnlockedFolderWarning; nothing when there is none.
void AppendUnlockedFolderWarnings(std::string& message, const std::vector<UnlockedFolder>& folders);

// Holds an advisory lock on a folder while it lives, so two commands on one
// output folder never interleave their replaces. The lock is the kernel's:
// no lock file, and a killed process leaves nothing behind.
class FolderLock {
 public:
  // Takes the lock, waiting while another command holds it. A folder that
  // cannot be locked at all is not waited for: held() is then false and
  // unlocked() says why, and the caller decides whether to go on. A stop
  // raised on `cancel` before the lock is held ends the wait at once and
  // throws Cancelled, holding nothing. Throws FileError naming the folder
  // when it cannot be opened.
  explicit FolderLock(const std::filesystem::path& folder, const CancelToken& cancel = CancelToken::Never());
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // True while this object holds the folder's lock.
  bool held() const { return unlocked_.reason.empty(); }
  // The folder and why it could not be locked; the reason is empty when held.
  const UnlockedFolder& unlocked() const { return unlocked_; }

 private:
  platform::NativeFile folder_;
  UnlockedFolder unlocked_;
};

}  // namespace trelvane

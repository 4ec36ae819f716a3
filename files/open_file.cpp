#include "files/open_file.h"

#include <chrono>
#include <thread>
#include <utility>

#include "files/file_error.h"

namespace trelvane {
namespace {

// How long a command waiting for a folder's lock sleeps between two tries:
// short enough that a stop ends the wait at once, long enough to cost nothing.
constexpr std::chrono::milliseconds kLockRetry{10};

}  // namespace

bool StateOfPath(const std::filesystem::path& path, FileState& state) {
  return platform::StateOfPath(path, platform::Links::kFollow, state);
}

OpenFile::OpenFile(std::filesystem::path path) : path_(std::move(path)) {
  file_ = platform::OpenForReading(path_, &opened_);
}

OpenFile::~OpenFile() = default;

void OpenFile::CheckUnchanged(const std::string& doing) const {
  // A look that fails (a disk error) says nothing of a change: it is a
  // fault of its own, named as such.
  FileState now;
  std::string reason;
  if (!platform::StateOf(file_, now, &reason)) throw FileError(path_, "read", reason);
  FileState named;
  const platform::Found found = platform::LookAt(path_, platform::Links::kFollow, named, &reason);
  if (found == platform::Found::kFailed) throw FileError(path_, "read", reason);
  const bool stillNamed = found == platform::Found::kYes && named.SameFileAs(opened_);
  if (!now.Unchanged(opened_) || !stillNamed) {
    throw FileError(path_, "use", "it changed while " + doing + "; nothing made from it was kept");
  }
}

std::string UnlockedFolderWarning(const UnlockedFolder& unlocked) {
  return "the folder \"" + unlocked.folder.string() + "\" could not be locked (" + unlocked.reason +
         "); its programs were replaced without the lock, so a Convert or Modify writing there at the "
         "same time may have lost its work or this one's";
}

std::string UnlockedFolderRefusal(const UnlockedFolder& unlocked) {
  return "the folder \"" + unlocked.folder.string() + "\" could not be locked (" + unlocked.reason +
         "), and without the lock a Convert or Modify writing there at the same time could interleave "
         "with this one";
}

void NoteUnlockedFolder(std::vector<UnlockedFolder>& folders, const UnlockedFolder& unlocked) {
  for (const UnlockedFolder& known : folders) {
    if (known.folder == unlocked.folder) return;
  }
  folders.push_back(unlocked);
}

void AppendUnlockedFolderWarnings(std::string& message, const std::vector<UnlockedFolder>& folders) {
  for (const UnlockedFolder& unlocked : folders) message += "\n\nWarning: " + UnlockedFolderWarning(unlocked);
}

FolderLock::FolderLock(const std::filesystem::path& folder, const CancelToken& cancel)
    : folder_(platform::OpenFolderToLock(folder)) {
  unlocked_.folder = folder.empty() ? std::filesystem::path(".") : folder;
  // Tries again and again rather than blocking in the system, where a stop
  // signal would not end the wait (its handler is installed to restart a
  // blocked call): a stop raised on `cancel` ends it between two tries.
  platform::LockTry attempt;
  std::string reason;
  while ((attempt = platform::TryLockFolder(folder_, reason)) == platform::LockTry::kBusy && !cancel.Requested()) {
    std::this_thread::sleep_for(kLockRetry);
  }
  // A stop that came while the lock was being taken still stops the command
  // before it replaces anything; closing the folder releases the lock.
  if (cancel.Requested()) throw Cancelled();
  if (attempt == platform::LockTry::kUnavailable) unlocked_.reason = reason;
}

FolderLock::~FolderLock() = default;  // closing the folder releases the lock

}  // namespace trelvane

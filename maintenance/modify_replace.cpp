#include "maintenance/modify_replace.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "files/file_error.h"
#include "files/part_names.h"
#include "files/platform.h"

namespace trelvane {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// Locks the folders of `rewrites`, each once, ordered by device and inode:
// two commands that lock several folders then always wait in the same order.
// Throws FileError naming a folder that cannot be opened, and Cancelled when
// a stop ends a wait.
std::vector<std::unique_ptr<FolderLock>> LockFolders(const std::vector<Rewrite>& rewrites,
                                                     const CancelToken& cancel) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::filesystem::path> folders;
  for (const Rewrite& rewrite : rewrites) {
    const std::filesystem::path folder = FolderOf(rewrite.target);
    FileState state;
    std::string reason;
    if (!platform::StateOfPath(folder, platform::Links::kFollow, state, &reason)) {
      throw FileError(folder, "lock", reason);
    }
    folders.emplace(std::make_pair(state.device, state.inode), folder);
  }
  std::vector<std::unique_ptr<FolderLock>> locks;
  for (const auto& [identity, folder] : folders) locks.push_back(std::make_unique<FolderLock>(folder, cancel));
  return locks;
}

// The folders that could not be locked at all: noted in `result` to be
// warned of, or, under LockPolicy::kRefuse, each a failure of the first
// program in it. Returns false when the command is to replace nothing.
bool GoOnWithoutLocks(const std::vector<std::unique_ptr<FolderLock>>& locks, const std::vector<Rewrite>& rewrites,
                      LockPolicy lockPolicy, ModifyResult& result) {
  bool goOn = true;
  for (const std::unique_ptr<FolderLock>& lock : locks) {
    if (lock->held()) continue;
    if (lockPolicy == LockPolicy::kGoOnWithWarning) {
      NoteUnlockedFolder(result.unlocked, lock->unlocked());
      continue;
    }
    for (const Rewrite& rewrite : rewrites) {
      if (FolderOf(rewrite.target) == lock->unlocked().folder) {
        result.failures.push_back({rewrite.name, UnlockedFolderRefusal(lock->unlocked())});
        break;
      }
    }
    goOn = false;
  }
  return goOn;
}

// Why the program's ".tmp" is no longer the rewrite this command made, or an
// empty text when it still is: another Modify of the same program, or a
// user, may have put another file under that name.
std::string NotOurTemporary(const Rewrite& rewrite) {
  const std::string name = rewrite.temporary.filename().string();
  FileState now;
  std::string reason;
  switch (platform::LookAt(rewrite.temporary, platform::Links::kDoNotFollow, now, &reason)) {
    case platform::Found::kMissing:
      return "its rewrite " + name + " went missing: " + reason;
    case platform::Found::kFailed:
      return FileError(rewrite.temporary, "read", reason).what();
    case platform::Found::kYes:
      break;
  }
  if (now.SameFileAs(rewrite.made)) return {};
  return name + " is no longer its rewrite: another file took that name (another Modify of it, perhaps); "
                "that file was left as it is";
}

// Why the program is no longer the file that was read, or an empty text when
// it still is, unchanged, and nothing has taken the name it is to bear. A
// program removed meanwhile (a Delete) counts as changed: nothing is put in
// its place. A look that fails (a disk error) is named as a read fault.
std::string ChangedSinceRead(const Rewrite& rewrite) {
  std::string how;
  std::string reason;
  FileState st;
  const platform::Found source = platform::LookAt(rewrite.source, platform::Links::kDoNotFollow, st, &reason);
  if (source == platform::Found::kFailed) return FileError(rewrite.source, "read", reason).what();
  FileState target;
  const platform::Found newName = rewrite.removeSource
                                      ? platform::LookAt(rewrite.target, platform::Links::kDoNotFollow, target, &reason)
                                      : platform::Found::kMissing;
  if (newName == platform::Found::kFailed) return FileError(rewrite.target, "read", reason).what();
  if (source == platform::Found::kMissing) {
    how = "it was removed or renamed";
  } else if (!st.SameFileAs(rewrite.read)) {
    how = "another file took its name, a new conversion perhaps";
  } else if (!st.Unchanged(rewrite.read)) {
    how = "it was written to";
  } else if (newName == platform::Found::kYes) {
    how = rewrite.target.filename().string() + " appeared beside it, a new conversion perhaps";
  } else {
    return {};
  }
  return "it changed while it was being modified (" + how + "); what it holds now was kept";
}

// Puts the rewrite in the program's place. The old program first gets a
// hidden second name, so it can be put back until the whole command is done.
void ReplaceOne(Rewrite& rewrite) {
  rewrite.backup = KeepUnderPartName(rewrite.source);
  if (!rewrite.removeSource) {
    platform::ReplaceFile(rewrite.temporary, rewrite.target);
    rewrite.written = false;
    rewrite.replaced = true;
    return;
  }
  // "PART.NCD" becomes "PART.ncd": the new name must still be free, and the
  // old one goes only once the rewrite bears the new.
  platform::RenameWithoutReplacing(rewrite.temporary, rewrite.target);
  rewrite.written = false;
  rewrite.replaced = true;
  platform::Remove(rewrite.source);
  rewrite.sourceGone = true;
}

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

// Removes a file this command made. One that will not go, tried twice, is
// named in `result` with what it holds, never left in silence.
void RemoveOwnFile(const std::filesystem::path& path, const std::string& holds, ModifyResult& result) {
  std::string reason;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      platform::Remove(path);
      return;
    } catch (const FileError& error) {
      reason = error.reason();
    }
    FileState st;
    if (platform::LookAt(path, platform::Links::kDoNotFollow, st) == platform::Found::kMissing) return;
  }
  result.leftovers.push_back(Quoted(path) + " " + holds + " and could not be removed (" + reason +
                             "); delete it");
}

namespace {

// Gives one program its old bytes back. Returns what could not be undone,
// naming the files that hold the old and the new program, or an empty text.
std::string PutBack(Rewrite& rewrite, ModifyResult& result) {
  const bool oldOnlyInBackup = rewrite.removeSource ? rewrite.sourceGone : rewrite.replaced;
  if (oldOnlyInBackup) {
    try {
      platform::ReplaceFile(rewrite.backup, rewrite.source);
    } catch (const FileError& error) {
      return "the old program could not be put back (cannot rename " + Quoted(rewrite.backup) + " to " +
             Quoted(rewrite.source) + ": " + error.reason() + "): " + Quoted(rewrite.target) +
             " holds the rewritten program and " + Quoted(rewrite.backup) + " the old one";
    }
    rewrite.sourceGone = false;
    if (!rewrite.removeSource) rewrite.replaced = false;
  } else if (!rewrite.backup.empty()) {
    RemoveOwnFile(rewrite.backup, "is a second name of " + rewrite.name + ", which was not changed,", result);
  }
  rewrite.backup.clear();
  if (rewrite.removeSource && rewrite.replaced) {
    try {
      platform::Remove(rewrite.target);
    } catch (const FileError& error) {
      return Quoted(rewrite.source) + " holds the old program again, but the rewritten one, " +
             Quoted(rewrite.target) + ", could not be removed: " + error.reason();
    }
    rewrite.replaced = false;
  }
  return {};
}

// Undoes the replaces done so far, the last first. Programs whose old bytes
// could not be put back are reported and counted as modified.
void PutAllBack(std::vector<Rewrite>& rewrites, ModifyResult& result) {
  std::set<std::filesystem::path> folders;
  for (auto it = rewrites.rbegin(); it != rewrites.rend(); ++it) {
    if (it->backup.empty() && !it->replaced) continue;
    folders.insert(FolderOf(it->target));
    if (std::string left = PutBack(*it, result); !left.empty()) {
      result.failures.push_back({it->name, left});
      if (it->replaced) result.modified.insert(result.modified.begin(), it->name);
    }
  }
  for (const std::filesystem::path& folder : folders) {
    try {
      platform::SyncFolder(folder);
    } catch (const FileError&) {
      // The old names are back for this run; a power cut might still undo
      // that, which leaves the rewrites: each program stays whole either way.
    }
  }
}

// After every replace succeeded: the folders go to the disk, then the old
// programs' hidden names go. A flush that fails is reported for every
// program replaced in that folder: it holds its rewritten bytes, which a
// power cut could still undo. A hidden name that will not go is named.
void Finish(std::vector<Rewrite>& rewrites, ModifyResult& result) {
  std::set<std::filesystem::path> folders;
  for (const Rewrite& rewrite : rewrites) {
    result.modified.push_back(rewrite.name);
    folders.insert(FolderOf(rewrite.target));
  }
  for (const std::filesystem::path& folder : folders) {
    try {
      platform::SyncFolder(folder);
    } catch (const FileError& error) {
      for (const Rewrite& rewrite : rewrites) {
        if (FolderOf(rewrite.target) == folder) {
          result.failures.push_back({rewrite.name, std::string("modified (it holds its rewrite), but ") +
                                                       error.what() +
                                                       ", so a power cut could still bring back the old program"});
        }
      }
    }
  }
  for (Rewrite& rewrite : rewrites) {
    if (rewrite.backup.empty()) continue;
    RemoveOwnFile(rewrite.backup, "holds the old " + rewrite.name + " (before this Modify)", result);
    rewrite.backup.clear();
  }
}

}  // namespace

void RemoveTemporaries(std::vector<Rewrite>& rewrites, ModifyResult& result) {
  for (Rewrite& rewrite : rewrites) {
    if (!rewrite.written) continue;
    rewrite.written = false;
    FileState now;
    std::string reason;
    switch (platform::LookAt(rewrite.temporary, platform::Links::kDoNotFollow, now, &reason)) {
      case platform::Found::kYes:
        // Another file that took the name meanwhile is not this command's to remove.
        if (now.SameFileAs(rewrite.made)) {
          RemoveOwnFile(rewrite.temporary,
                        "holds this Modify's rewrite of " + rewrite.name + ", which was not installed,", result);
        }
        break;
      case platform::Found::kFailed:
        result.leftovers.push_back(Quoted(rewrite.temporary) + " may still hold this Modify's rewrite of " +
                                   rewrite.name + " and could not be looked at (" + reason +
                                   "); delete it unless it is yours");
        break;
      case platform::Found::kMissing:
        break;
    }
  }
}

void ReplacePrograms(std::vector<Rewrite>& rewrites, RunWindow& window, const CancelToken& cancel,
                     LockPolicy lockPolicy, ModifyResult& result) {
  std::vector<std::unique_ptr<FolderLock>> locks;
  try {
    locks = LockFolders(rewrites, cancel);
  } catch (const Cancelled&) {
    result.cancelled = true;
    RemoveTemporaries(rewrites, result);
    return;
  } catch (const FileError& error) {
    result.failures.push_back({rewrites.front().name, error.what()});
    RemoveTemporaries(rewrites, result);
    return;
  }
  if (!GoOnWithoutLocks(locks, rewrites, lockPolicy, result)) {
    RemoveTemporaries(rewrites, result);
    return;
  }
  for (Rewrite& rewrite : rewrites) {
    std::string failure = ChangedSinceRead(rewrite);
    if (failure.empty()) failure = NotOurTemporary(rewrite);
    if (failure.empty()) {
      try {
        ReplaceOne(rewrite);
      } catch (const FileError& error) {
        failure = error.what();
      }
    }
    if (!failure.empty()) {
      result.failures.push_back({rewrite.name, failure});
      PutAllBack(rewrites, result);
      RemoveTemporaries(rewrites, result);
      return;
    }
    window.DoEvents();
  }
  Finish(rewrites, result);
}

}  // namespace trelvane

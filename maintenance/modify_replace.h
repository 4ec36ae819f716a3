#pragma once

// Modify's replacement phase: the rewritten programs take the places of the
// old ones, all of them or none, and never over a program that changed since
// it was read (a conversion that wrote it meanwhile keeps its work).

#include <filesystem>
#include <string>
#include <vector>

#include "files/open_file.h"
#include "shop/run_window.h"
#include "maintenance/modify_outputs.h"

namespace trelvane {

// One program on its way through Modify's two phases.
struct Rewrite {
  std::string name;
  std::filesystem::path source;     // the program as the user chose it
  std::filesystem::path temporary;  // the stem followed by ".tmp"
  std::filesystem::path target;     // the stem followed by ".ncd"
  bool removeSource = false;        // "PART.NCD" becomes "PART.ncd"
  FileState read;                   // the program as it was when it was read
  bool written = false;             // this command created its ".tmp"
  FileState made;                   // that ".tmp": only this file may replace the program
  // The replacement phase's steps, as far as they went.
  std::filesystem::path backup;  // a hidden second name of the old program
  bool replaced = false;         // the target now holds the rewrite
  bool sourceGone = false;       // "PART.NCD" now lives only under `backup`
};

// Replaces every program by its ".tmp", in order, with the output folders
// locked against other Trelvane commands (taken in one fixed order, held
// until the last rename or put-back is done). Just before its turn, each
// program must still be the file that was read, unchanged, and its ".tmp"
// still the very file this command made (another Modify of the same
// program, or a user, may have put another there); its old bytes keep a
// hidden second name until every program is replaced. A program that
// changed, a ".tmp" that is not this command's, or a step that fails, stops
// the phase: the programs replaced so far get their old bytes back, in
// reverse order, and every ".tmp" of this command left goes. A put-back
// that fails is reported naming the file that holds the rewrite and the one
// that holds the old program. After success the folders are flushed and the
// hidden names removed (one that will not go is named in
// `result.leftovers`). `window` runs its events after each replace, with the
// folders still locked: it must not start another command on them.
// A stop raised on `cancel` while a lock is waited for ends the phase before
// anything is replaced (`result.cancelled`). A folder that cannot be locked
// at all is replaced in all the same and noted in `result.unlocked`, or,
// under LockPolicy::kRefuse, fails the command before anything is replaced.
// Fills `result`'s modified, failures and leftovers.
void ReplacePrograms(std::vector<Rewrite>& rewrites, RunWindow& window, const CancelToken& cancel,
                     LockPolicy lockPolicy, ModifyResult& result);

// Removes every ".tmp" this command wrote and has not renamed, unless
// another file has taken its name meanwhile; one that will not go is named
// in `result.leftovers`.
void RemoveTemporaries(std::vector<Rewrite>& rewrites, ModifyResult& result);

// Removes a file this command made (a ".tmp", a hidden second name); one
// that will not go is named in `result.leftovers`, "<path> <holds> and could
// not be removed (<reason>); delete it".
void RemoveOwnFile(const std::filesystem::path& path, const std::string& holds, ModifyResult& result);

}  // namespace trelvane

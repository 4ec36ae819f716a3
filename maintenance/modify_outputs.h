#pragma once

// The Modify command's file work: every chosen program is rewritten line by
// line into its ".tmp" beside it, and only when all of them are rewritten in
// full does each ".tmp" take the place of the program it was made from.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cancel.h"
#include "files/open_file.h"
#include "shop/entry.h"
#include "shop/findings.h"
#include "shop/run_window.h"
#include "maintenance/modify_settings.h"

namespace trelvane {

inline constexpr const char* kModifySuccessMessage = "Successfully Modify";

// A converted program to rewrite: the folder it lies in and its name there.
struct OutputProgram {
  std::filesystem::path folder;
  std::string name;
};

// How a Modify ended.
struct ModifyResult {
  std::size_t programs = 0;             // distinct programs asked for
  std::vector<std::string> modified;    // names now holding the rewritten program (none
                                        // after a failure, unless a put-back failed)
  std::vector<EntryFailure> failures;   // what went wrong, per program
  BatchFindings findings;               // where a cut took more than its word, per program
                                        // (none when observed)
  std::vector<UnlockedFolder> unlocked;   // folders replaced in without their lock, each once
  std::vector<std::string> leftovers;   // files this command made and could not remove,
                                        // each named with what it holds
  bool cancelled = false;               // stopped before anything was replaced

  bool ok() const { return failures.empty() && !cancelled; }
};

// Rewrites `programs` in the order given with `settings` (see LineModifier).
// Refused before any file is written, each with its reason: a name that does
// not end in ".ncd", a symbolic link, a program with other hard links (the
// rewrite is a new file, so they would keep the old feed), a read-only
// program (no write right for its owner, whoever runs the command), two
// programs that would both become the same ".ncd", a rewrite that would
// replace a program that was not asked for, and a file already bearing the
// name of the program's ".tmp" (a user's own, another Modify's, or one a
// crash left), which is never overwritten.
// Rewrite phase: each program is read through one open file and streamed
// into the stem followed by ".tmp" in its folder, by way of a hidden file
// that becomes the ".tmp" only once it is complete and flushed to the disk
// (a long one stretch by stretch while it is written, see BackgroundFlush),
// so a ".tmp" that a crash leaves behind is always a whole rewrite. That
// rename never replaces: a file that took the ".tmp"'s name meanwhile
// (another Modify of the same program) fails the command and is left as it
// is. The command remembers which file its ".tmp" is, and only that file
// ever replaces the program. The ".tmp" gets the program's rights, owner and
// group; a program whose owner cannot be kept fails here.
// Replacement phase, only when every program was rewritten in full (see
// ReplacePrograms): with the folders locked, each ".tmp" is renamed over the
// stem followed by ".ncd", in one step, so a program is never missing; a
// program whose extension was written otherwise ("PART.NCD") then bears the
// name "PART.ncd" and the old name goes. A program that changed since it was
// read (a conversion replaced it), or whose ".tmp" is no longer the one this
// command made, is never replaced. A stop on `cancel` while a folder's lock
// is waited for ends the command with nothing replaced. A folder that cannot
// be locked at all (a network share without locks) is replaced in without
// the lock and reported in `unlocked`, or, under LockPolicy::kRefuse, fails
// the command before anything is replaced.
// `window` lets its events run after every rename.
//
// All or nothing: a program that cannot be read, a ".tmp" that cannot be
// written, a program that changed and a rename that fails each leave every
// program with its old bytes, the ones already replaced put back. Every
// ".tmp" written is then removed. When `cancel` is raised during the rewrite
// phase or while a lock is waited for, the command stops the same way. The
// same program given twice is rewritten once. No ".tmp" that this command
// wrote is left behind; other ".tmp" files are not touched. Every line a
// rule cut is checked (ModifyMisfire); each program's findings go to
// `observer` as soon as it is rewritten (the result's findings then stay
// empty), or into the result, within BatchFindings' bounds. Under
// FindingPolicy::kRefuse a program with a finding fails the command like a
// program that cannot be rewritten, but the rewrite phase still goes through
// every program, so that the findings of all of them are reported before
// nothing is replaced. The folders are
// flushed to the disk after the renames; a flush that fails is reported for
// every program replaced in that folder, which then holds its rewritten bytes
// and is among `modified`. A ".tmp" or hidden name of this command that
// cannot be removed is named in `leftovers`.
ModifyResult ModifyPrograms(const std::vector<OutputProgram>& programs, const ModifySettings& settings,
                            RunWindow& window = NoWindow(),
                            const CancelToken& cancel = CancelToken::Never(),
                            FindingPolicy policy = FindingPolicy::kReport,
                            LockPolicy lockPolicy = LockPolicy::kGoOnWithWarning,
                            FindingsObserver* observer = nullptr);

// The Modify command on the output list: the selected entry names, in list
// order, of the files in `outputFolder`.
ModifyResult ModifyOutputs(const std::filesystem::path& outputFolder,
                           const std::vector<std::string>& entries, const ModifySettings& settings,
                           RunWindow& window = NoWindow(),
                           const CancelToken& cancel = CancelToken::Never());

// What became of the programs after a failure, in one sentence without its
// capital or full stop: "no program was changed", or "modified 2 of 3
// programs (A.ncd, B.ncd); the others were not changed" (every one: "modified
// 3 of 3 programs (...)"). The failures say why.
std::string ModifiedSummary(const ModifyResult& result);

// The message that closes a Modify: "Successfully Modify" when every program
// was rewritten, otherwise what was and was not done, program by program;
// then a warning for each folder replaced in without its lock and each file
// left behind that could not be removed; then how many findings each program
// has, when any has.
std::string ModifyMessage(const ModifyResult& result);

}  // namespace trelvane

#include "maintenance/modify_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <system_error>

#include "engine/file_error.h"
#include "engine/line_reader.h"
#include "engine/posix_file.h"
#include "engine/safe_output_file.h"
#include "engine/vector_state.h"
#include "maintenance/modify_line.h"
#include "maintenance/output_name.h"

namespace trelvane {
namespace {

// One program on its way through the two phases.
struct Rewrite {
  std::string name;
  std::filesystem::path source;     // the program as the user chose it
  std::filesystem::path temporary;  // the stem followed by ".tmp"
  std::filesystem::path target;     // the stem followed by ".ncd"
  mode_t mode = 0644;               // the program's permissions, kept
  bool removeSource = false;        // "PART.NCD" becomes "PART.ncd"
  bool written = false;             // this command created its ".tmp"
  bool replaced = false;            // the ".tmp" now bears the program's name
};

// The folder as the file system knows it, so "out" and "./out" are one place.
std::filesystem::path SameFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::path real =
      std::filesystem::weakly_canonical(folder.empty() ? std::filesystem::path(".") : folder, ignored);
  return real.empty() ? folder.lexically_normal() : real;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Checks one program before any file is written. Returns the failure's
// reason, or an empty text when it can be rewritten.
std::string Plan(const OutputProgram& program, Rewrite& rewrite) {
  if (std::string refusal = OutputNameRefusal(program.name); !refusal.empty()) return refusal;
  const std::string stem(Stem(program.name));
  rewrite.name = program.name;
  rewrite.source = program.folder / program.name;
  rewrite.temporary = program.folder / (stem + ".tmp");
  rewrite.target = program.folder / (stem + ".ncd");

  struct stat source {};
  if (::stat(rewrite.source.c_str(), &source) != 0) {
    return FileError::FromErrno(rewrite.source, "open", errno).what();
  }
  rewrite.mode = source.st_mode & 07777;
  if (rewrite.source.filename() != rewrite.target.filename()) {
    struct stat target {};
    if (::stat(rewrite.target.c_str(), &target) == 0) {
      // On a file system that ignores case "PART.ncd" is "PART.NCD" itself.
      if (!SameFile(source, target)) {
        return stem + ".ncd already exists; rewriting " + program.name + " would replace it";
      }
    } else {
      rewrite.removeSource = true;
    }
  }
  return {};
}

// Streams one program through the rules into its ".tmp". The lines go to a
// hidden file first, which is flushed to the disk and only then renamed to
// the ".tmp": whatever stops the command, a ".tmp" it leaves behind holds the
// whole rewritten program, never part of one.
void RewriteOne(Rewrite& rewrite, const LineModifier& modifier, const CancelToken& cancel,
                ProgramFindings& findings) {
  LineReader reader(rewrite.source);
  SafeOutputFile out(rewrite.temporary, rewrite.mode);
  // The reader's scan for line ends also tells which lines hold a letter a
  // rule starts with; the others, nearly every line, go through unlooked at.
  reader.WatchBytes(LineModifier::kRuleStarts);
  std::string_view line;
  std::uint64_t number = 0;
  while (reader.Next(line)) {
    cancel.ThrowIfRequested();
    ++number;
    ModifiedLine modified = modifier.Apply(line, reader.LineHoldsWatchedByte());
    out.writer().WriteLine(modified.kept, modified.letter, modified.value, modified.suffix);
    if (std::optional<FindingKind> misfire = ModifyMisfire(line, modified)) {
      findings.Add({*misfire, number, number, std::string(line), modified.Joined()});
    }
  }
  // Each folder is flushed once, after the programs in it are replaced.
  out.Commit(SafeOutputFile::FolderFlush::kByCaller);
  rewrite.written = true;  // the ".tmp" is ours to remove
}

void RemoveTemporaries(std::vector<Rewrite>& rewrites) {
  for (Rewrite& rewrite : rewrites) {
    if (rewrite.written) RemoveQuietly(rewrite.temporary);
    rewrite.written = false;
  }
}

// The first part of the closing message: what was and was not done.
std::string ModifyOutcome(const ModifyResult& result) {
  if (result.ok()) return kModifySuccessMessage;
  if (result.cancelled) return "Modify was interrupted. No program was changed.";
  std::string message = result.modified.empty()
                            ? "No program was changed:"
                            : "Modified " + std::to_string(result.modified.size()) + " of " +
                                  std::to_string(result.programs) + " programs. Problems:";
  AppendFailureLines(message, result.failures);
  return message;
}

}  // namespace

ModifyResult ModifyPrograms(const std::vector<OutputProgram>& programs, const ModifySettings& settings,
                            RunWindow& window, const CancelToken& cancel, FindingPolicy policy) {
  ModifyResult result;
  ClearUpperVectorState();  // the window's own code ran just before

  // Every check that needs no writing comes first, for all programs: a
  // refusal then costs nothing and touches no file.
  std::vector<Rewrite> rewrites;
  std::set<std::filesystem::path> seenPrograms;
  std::set<std::filesystem::path> seenTemporaries;
  std::vector<std::string> temporaryOwners;
  for (const OutputProgram& program : programs) {
    const std::filesystem::path folder = SameFolder(program.folder);
    if (!seenPrograms.insert(folder / program.name).second) continue;  // given twice
    ++result.programs;
    Rewrite rewrite;
    if (std::string refusal = Plan(program, rewrite); !refusal.empty()) {
      result.failures.push_back({program.name, refusal});
      continue;
    }
    if (!seenTemporaries.insert(folder / rewrite.temporary.filename()).second) {
      result.failures.push_back(
          {program.name, "another chosen program would also become " + rewrite.target.filename().string()});
      continue;
    }
    rewrites.push_back(std::move(rewrite));
  }
  if (!result.failures.empty()) return result;

  // Rewrite phase. The first failure ends it, and nothing is replaced.
  const LineModifier modifier(settings);
  for (Rewrite& rewrite : rewrites) {
    ProgramFindings findings;
    findings.entryName = rewrite.name;
    findings.path = rewrite.source;
    try {
      RewriteOne(rewrite, modifier, cancel, findings);
      if (policy == FindingPolicy::kRefuse && !findings.empty()) {
        result.failures.push_back({rewrite.name, "not modified: the checks found " + FindingCount(findings.total)});
      }
    } catch (const Cancelled&) {
      result.cancelled = true;
    } catch (const std::exception& error) {
      result.failures.push_back({rewrite.name, error.what()});
    }
    if (!findings.empty()) result.findings.push_back(std::move(findings));
    if (!result.ok()) {
      RemoveTemporaries(rewrites);
      return result;
    }
  }

  // Replacement phase. A rename replaces the old program in one step, so a
  // failure here leaves that program as it was, never missing.
  std::set<std::filesystem::path> folders;
  for (Rewrite& rewrite : rewrites) {
    try {
      ReplaceFile(rewrite.temporary, rewrite.target);
      rewrite.written = false;
      rewrite.replaced = true;
      result.modified.push_back(rewrite.name);
      folders.insert(rewrite.target.parent_path());
      if (rewrite.removeSource && ::unlink(rewrite.source.c_str()) != 0) {
        result.failures.push_back(
            {rewrite.name, "rewritten as " + rewrite.target.filename().string() + ", but the old file " +
                               "could not be removed: " + ErrorText(errno)});
      }
    } catch (const std::exception& error) {
      RemoveQuietly(rewrite.temporary);
      rewrite.written = false;
      result.failures.push_back({rewrite.name, error.what()});
    }
    window.DoEvents();
  }
  for (const std::filesystem::path& folder : folders) {
    try {
      SyncFolder(folder);
    } catch (const FileError& error) {
      // The programs there are rewritten, but a power cut could still undo
      // their renames: each counts as a failure, as an unflushed file would.
      for (const Rewrite& rewrite : rewrites) {
        if (rewrite.replaced && rewrite.target.parent_path() == folder) {
          result.failures.push_back({rewrite.name, std::string("rewritten, but ") + error.what()});
        }
      }
    }
  }
  return result;
}

ModifyResult ModifyOutputs(const std::filesystem::path& outputFolder,
                           const std::vector<std::string>& entries, const ModifySettings& settings,
                           RunWindow& window, const CancelToken& cancel) {
  std::vector<OutputProgram> programs;
  programs.reserve(entries.size());
  for (const std::string& name : entries) programs.push_back({outputFolder, name});
  return ModifyPrograms(programs, settings, window, cancel);
}

std::string ModifyMessage(const ModifyResult& result) {
  std::string message = ModifyOutcome(result);
  AppendFindingsSummary(message, result.findings);
  return message;
}

}  // namespace trelvane

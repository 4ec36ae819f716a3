#include "maintenance/modify_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/file_error.h"
#include "conversion/body_filter.h"
#include "files/line_reader.h"
#include "files/open_file.h"
#include "files/posix_file.h"
#include "files/safe_output_file.h"
#include "files/vector_state.h"
#include "maintenance/modify_line.h"
#include "maintenance/modify_replace.h"
#include "maintenance/output_name.h"

namespace trelvane {
namespace {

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

// The hidden files beside `program` that are other names of it: what an
// interrupted Modify leaves while it keeps a program's old bytes.
std::vector<std::string> HiddenNamesOf(const std::filesystem::path& program, const struct stat& file) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path folder = program.parent_path().empty() ? "." : program.parent_path();
  const std::string prefix = PartNamePrefix(program);
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    struct stat other {};
    if (name.rfind(prefix, 0) == 0 && ::lstat(it->path().c_str(), &other) == 0 && SameFile(file, other)) {
      names.push_back(name);
    }
  }
  return names;
}

// Why Modify must leave a program alone that it could rewrite all the same:
// the rewrite is a new file under the program's name, so another name of the
// file would keep the old feed, and a read-only program was meant to stay.
// Empty when none applies.
std::string Refusal(const std::filesystem::path& path, const struct stat& file) {
  if (S_ISLNK(file.st_mode)) {
    std::error_code error;
    const std::filesystem::path to = std::filesystem::read_symlink(path, error);
    return "it is a symbolic link" + (error ? std::string() : " to \"" + to.string() + "\"") +
           ": Modify would put a separate copy in its place and the file it points to would keep its "
           "old feed and speed; choose that file itself";
  }
  if (!S_ISREG(file.st_mode)) return {};  // found out when it is read
  if (file.st_nlink > 1) {
    const std::size_t others = file.st_nlink - 1;
    std::string reason = "it has " + std::to_string(others) + (others == 1 ? " other name" : " other names") +
                         " (hard links): Modify would put a separate copy in its place and the other names "
                         "would keep the old feed and speed";
    for (const std::string& hidden : HiddenNamesOf(path, file)) {
      reason += "; \"" + hidden + "\" is a copy an interrupted Modify left behind: delete it and modify again";
    }
    return reason;
  }
  if ((file.st_mode & S_IWUSR) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
    return std::string("it is read-only (mode ") + mode +
           "): Modify changes no read-only program; give its owner the right to write it first";
  }
  return {};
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
  if (::lstat(rewrite.source.c_str(), &source) != 0) {
    return FileError::FromErrno(rewrite.source, "open", errno).what();
  }
  if (std::string refusal = Refusal(rewrite.source, source); !refusal.empty()) return refusal;
  if (rewrite.source.filename() != rewrite.target.filename()) {
    struct stat target {};
    if (::lstat(rewrite.target.c_str(), &target) == 0) {
      // On a file system that ignores case "PART.ncd" is "PART.NCD" itself.
      if (!SameFile(source, target)) {
        return stem + ".ncd already exists; rewriting " + program.name + " would replace it";
      }
    } else {
      rewrite.removeSource = true;
    }
  }
  // The ".tmp" is this command's own, made from nothing: a file already
  // there may be the user's, another Modify's at work on the same program,
  // or one a crash left; none is overwritten.
  struct stat temporary {};
  if (::lstat(rewrite.temporary.c_str(), &temporary) == 0) {
    return stem + ".tmp is in the way: Modify writes its rewrite of " + program.name +
           " there; move or delete it";
  }
  return {};
}

// Streams one program through the rules into its ".tmp". The lines go to a
// hidden file first, which is flushed to the disk and only then renamed to
// the ".tmp": whatever stops the command, a ".tmp" it leaves behind holds the
// whole rewritten program, never part of one. That rename never replaces a
// file, and the ".tmp" made is remembered by its identity, so only this
// command's own rewrite can ever take the program's place. The rewrite gets
// the program's rights, owner and group, or fails here, before anything is
// replaced.
// The progress bar of a rewrite goes by the bytes read, in thousandths.
constexpr int kProgressSteps = 1000;

void RewriteOne(Rewrite& rewrite, const LineModifier& modifier, RunWindow& window, const CancelToken& cancel,
                ProgramFindings& findings) {
  const OpenFile program(rewrite.source);
  rewrite.read = program.opened();
  LineReader reader(program);
  SafeOutputFile out(rewrite.temporary, rewrite.read.mode & 07777,
                     FileOwner{rewrite.read.owner, rewrite.read.group});
  // The reader's scan for line ends also tells which lines hold a letter a
  // rule starts with; the others, nearly every line, go through unlooked at.
  reader.WatchBytes(LineModifier::kRuleStarts);
  // Shown as a conversion shows its programs: the bar and the status line,
  // the window's events at its pump interval, a stop between two lines.
  const std::string status = StatusText(rewrite.name);
  const auto size = static_cast<std::uint64_t>(rewrite.read.size > 0 ? rewrite.read.size : 1);
  window.ShowProgressBar();
  window.SetProgressMinimum(0);
  window.SetProgressMaximum(kProgressSteps);
  window.SetProgressValue(0);
  ClearUpperVectorState();  // the window's code ran on the calls above
  std::string_view line;
  std::uint64_t number = 0;
  while (reader.Next(line)) {
    if (window.DoEvents()) ClearUpperVectorState();
    cancel.ThrowIfRequested();
    window.ShowStatusLabel();
    window.SetStatusText(status, rewrite.name);
    window.SetProgressValue(static_cast<int>(std::min<std::uint64_t>(reader.position(), size) * kProgressSteps / size));
    ++number;
    ModifiedLine modified = modifier.Apply(line, reader.LineHoldsWatchedByte());
    out.writer().WriteLine(modified.kept, modified.letter, modified.value, modified.suffix);
    if (std::optional<FindingKind> misfire = ModifyMisfire(line, modified)) {
      findings.Add({*misfire, number, number, std::string(line), modified.Joined()});
    }
  }
  program.CheckUnchanged("it was being modified");
  // Each folder is flushed once, after the programs in it are replaced. A
  // ".tmp" that appeared since the command began is another's: kept.
  try {
    out.Commit(SafeOutputFile::FolderFlush::kByCaller, SafeOutputFile::Existing::kKeep);
  } catch (const FileError& error) {
    if (error.reason() != ErrorText(EEXIST)) throw;
    throw std::runtime_error(rewrite.temporary.filename().string() + " appeared while " + rewrite.name +
                             " was being rewritten (another Modify of it, perhaps); that file was left as it is");
  }
  rewrite.made = out.created();
  rewrite.written = true;  // the ".tmp" is ours to remove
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
                            RunWindow& window, const CancelToken& cancel, FindingPolicy policy,
                            LockPolicy lockPolicy) {
  ModifyResult result;
  ClearUpperVectorState();  // the window's own code ran just before

  // Every check that needs no writing comes first, for all programs: a
  // refusal then costs nothing and touches no file.
  std::vector<Rewrite> rewrites;
  std::set<std::filesystem::path> seenPrograms;
  std::set<std::filesystem::path> seenTemporaries;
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
  // However the phase ends, the progress bar and the status line go.
  struct HideProgress {
    explicit HideProgress(RunWindow& shown) : window(shown) {}
    HideProgress(const HideProgress&) = delete;
    HideProgress& operator=(const HideProgress&) = delete;
    RunWindow& window;
    ~HideProgress() {
      window.HideStatusLabel();
      window.SetStatusText("", "");
      window.HideProgressBar();
    }
  };
  std::optional<HideProgress> hide;
  if (!rewrites.empty()) hide.emplace(window);
  for (Rewrite& rewrite : rewrites) {
    ProgramFindings findings;
    findings.entryName = rewrite.name;
    findings.path = rewrite.source;
    try {
      RewriteOne(rewrite, modifier, window, cancel, findings);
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

  hide.reset();
  // Replacement phase: all programs or none, never over a newer file.
  ReplacePrograms(rewrites, window, cancel, lockPolicy, result);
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
  AppendUnlockedFolderWarnings(message, result.unlocked);
  AppendFindingsSummary(message, result.findings);
  return message;
}

}  // namespace trelvane

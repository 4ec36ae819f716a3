#include "maintenance/modify_outputs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/background_flush.h"
#include "files/file_error.h"
#include "shop/run_window.h"
#include "files/line_reader.h"
#include "files/open_file.h"
#include "files/part_names.h"
#include "files/platform.h"
#include "files/safe_output_file.h"
#include "maintenance/modify_line.h"
#include "maintenance/modify_replace.h"
#include "maintenance/output_name.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

// The folder as the file system knows it, so "out" and "./out" are one place.
std::filesystem::path SameFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::path real =
      std::filesystem::weakly_canonical(folder.empty() ? std::filesystem::path(".") : folder, ignored);
  return real.empty() ? folder.lexically_normal() : real;
}

// The hidden files beside `program` that are other names of it: what an
// interrupted Modify leaves while it keeps a program's old bytes.
std::vector<std::string> HiddenNamesOf(const std::filesystem::path& program, const FileState& file) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path folder = program.parent_path().empty() ? "." : program.parent_path();
  const std::string prefix = PartNamePrefix(program);
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    FileState other;
    if (name.rfind(prefix, 0) == 0 && platform::StateOfPath(it->path(), platform::Links::kDoNotFollow, other) &&
        file.SameFileAs(other)) {
      names.push_back(name);
    }
  }
  return names;
}

// Why Modify must leave a program alone that it could rewrite all the same:
// the rewrite is a new file under the program's name, so another name of the
// file would keep the old feed, and a read-only program was meant to stay.
// Empty when none applies.
std::string Refusal(const std::filesystem::path& path, const FileState& file) {
  if (file.kind == platform::FileKind::kLink) {
    std::error_code error;
    const std::filesystem::path to = std::filesystem::read_symlink(path, error);
    return "it is a symbolic link" + (error ? std::string() : " to \"" + to.string() + "\"") +
           ": Modify would put a separate copy in its place and the file it points to would keep its "
           "old feed and speed; choose that file itself";
  }
  if (file.kind != platform::FileKind::kRegular) return {};  // found out when it is read
  if (file.links > 1) {
    const std::uint64_t others = file.links - 1;
    std::string reason = "it has " + std::to_string(others) + (others == 1 ? " other name" : " other names") +
                         " (hard links): Modify would put a separate copy in its place and the other names "
                         "would keep the old feed and speed";
    for (const std::string& hidden : HiddenNamesOf(path, file)) {
      reason += "; \"" + hidden + "\" is a copy an interrupted Modify left behind: delete it and modify again";
    }
    return reason;
  }
  if ((file.rights & platform::kOwnerWrite) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.rights & platform::kAllRights));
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
  rewrite.source = Join(program.folder, program.name);
  rewrite.temporary = Join(program.folder, stem + ".tmp");
  rewrite.target = Join(program.folder, stem + ".ncd");

  FileState source;
  std::string reason;
  if (!platform::StateOfPath(rewrite.source, platform::Links::kDoNotFollow, source, &reason)) {
    return FileError(rewrite.source, "open", reason).what();
  }
  if (std::string refusal = Refusal(rewrite.source, source); !refusal.empty()) return refusal;
  if (rewrite.source.filename() != rewrite.target.filename()) {
    FileState target;
    switch (platform::LookAt(rewrite.target, platform::Links::kDoNotFollow, target, &reason)) {
      case platform::Found::kYes:
        // On a file system that ignores case "PART.ncd" is "PART.NCD" itself.
        if (!source.SameFileAs(target)) {
          return stem + ".ncd already exists; rewriting " + program.name + " would replace it";
        }
        break;
      case platform::Found::kMissing:
        rewrite.removeSource = true;
        break;
      case platform::Found::kFailed:
        return FileError(rewrite.target, "read", reason).what();
    }
  }
  // The ".tmp" is this command's own, made from nothing: a file already
  // there may be the user's, another Modify's at work on the same program,
  // or one a crash left; none is overwritten.
  FileState temporary;
  switch (platform::LookAt(rewrite.temporary, platform::Links::kDoNotFollow, temporary, &reason)) {
    case platform::Found::kYes:
      return stem + ".tmp is in the way: Modify writes its rewrite of " + program.name +
             " there; move or delete it";
    case platform::Found::kFailed:
      return FileError(rewrite.temporary, "read", reason).what();
    case platform::Found::kMissing:
      break;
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

// The progress bar's value for the bytes read so far, worked out anew only
// when the next thousandth is reached: a division per line would cost a
// program of millions of lines more than its rules do.
class ReadProgress {
 public:
  explicit ReadProgress(std::uint64_t size) : size_(size > 0 ? size : 1) {}

  int At(std::uint64_t position) {
    if (position >= next_) {
      value_ = static_cast<int>(std::min(position, size_) * kProgressSteps / size_);
      // The first position that shows the value after this one (none past
      // the last step).
      next_ = value_ >= kProgressSteps ? UINT64_MAX
                                       : (static_cast<std::uint64_t>(value_ + 1) * size_ + kProgressSteps - 1) /
                                             kProgressSteps;
    }
    return value_;
  }

 private:
  std::uint64_t size_;
  std::uint64_t next_ = 0;
  int value_ = 0;
};

void RewriteOne(Rewrite& rewrite, const LineModifier& modifier, RunSteps& steps, ProgramFindings& findings) {
  RunWindow& window = steps.window();
  const OpenFile program(rewrite.source);
  rewrite.read = program.opened();
  LineReader reader(program);
  SafeOutputFile out(rewrite.temporary, rewrite.read.rights,
                     FileOwner{rewrite.read.owner, rewrite.read.group});
  LineWriter& writer = out.writer();
  // A long program goes to the disk stretch by stretch while it is
  // rewritten, as a conversion's output does, so the flush at the end waits
  // for its last stretch alone. Declared after `out`: it stops first.
  std::optional<BackgroundFlush> flush;
  if (BackgroundFlush::kAlongsideWriting && rewrite.read.size >= BackgroundFlush::kStretch) flush.emplace(writer);
  // The reader's scan for line ends also tells which lines hold a letter a
  // rule starts with; the others, nearly every line, go through unlooked at.
  reader.WatchBytes(LineModifier::kRuleStarts);
  // Shown as a conversion shows its programs: the bar and the status line,
  // the window's events at its pump interval, a stop between two lines.
  ReadProgress progress(rewrite.read.size);
  window.ShowProgressBar();
  window.SetProgressMinimum(0);
  window.SetProgressMaximum(kProgressSteps);
  window.SetProgressValue(0);
  std::string_view line;
  std::string_view run;
  std::uint64_t number = 0;
  for (;;) {
    // Nearly every line holds no letter a rule starts with and ends in CR
    // LF, as the conversion wrote it: such lines stay as they are, and a run
    // of them is copied in one piece, the window's events still run line by
    // line.
    if (const std::size_t lines = reader.NextPlainRun(run); lines > 0) {
      steps.BeforeLines(rewrite.name, lines);
      steps.Progress(progress.At(reader.position()));
      number += lines;
      writer.WriteLinesAsTheyStand(run, lines);
    }
    if (!reader.Next(line)) break;
    steps.BeforeLine(rewrite.name);
    steps.Progress(progress.At(reader.position()));
    ++number;
    if (!reader.LineHoldsWatchedByte()) {
      writer.WriteLine(line);  // another terminator, or the last line: written with CR LF
      continue;
    }
    const ModifiedLine modified = modifier.Apply(line, true);
    if (modified.letter.empty()) {
      writer.WriteLine(line);  // no rule rewrote it
      continue;
    }
    writer.WriteLine(modified.kept, modified.letter, modified.value, modified.suffix);
    if (std::optional<FindingKind> misfire = ModifyMisfire(line, modified)) {
      findings.Add(MakeFinding(*misfire, number, number, line, modified.Joined()));
    }
  }
  program.CheckUnchanged("it was being modified");
  if (flush) flush->Finish();
  // Each folder is flushed once, after the programs in it are replaced. A
  // ".tmp" that appeared since the command began is another's: kept.
  try {
    out.Commit(SafeOutputFile::FolderFlush::kByCaller, SafeOutputFile::Existing::kKeep);
  } catch (const platform::NameTaken&) {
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
  std::string message = ModifiedSummary(result);
  message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
  message += result.modified.empty() ? ":" : ". Problems:";
  AppendFailureLines(message, result.failures);
  return message;
}

}  // namespace

ModifyResult ModifyPrograms(const std::vector<OutputProgram>& programs, const ModifySettings& settings,
                            RunWindow& window, const CancelToken& cancel, FindingPolicy policy,
                            LockPolicy lockPolicy, FindingsObserver* observer) {
  ModifyResult result;

  // Every check that needs no writing comes first, for all programs: a
  // refusal then costs nothing and touches no file.
  std::vector<Rewrite> rewrites;
  std::set<std::filesystem::path> seenPrograms;
  std::set<std::filesystem::path> seenTemporaries;
  for (const OutputProgram& program : programs) {
    const std::filesystem::path folder = SameFolder(program.folder);
    if (!seenPrograms.insert(Join(folder, program.name)).second) continue;  // given twice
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
  std::optional<RunSteps> steps;
  if (!rewrites.empty()) steps.emplace(window, cancel);
  // A program refused for its findings ends nothing by itself: the others
  // are still rewritten, so the machinist sees every program's findings at
  // once instead of one program's per try. Any other failure ends the phase.
  std::size_t refusedForFindings = 0;
  for (Rewrite& rewrite : rewrites) {
    ProgramFindings findings;
    findings.entryName = rewrite.name;
    findings.path = rewrite.source;
    try {
      RewriteOne(rewrite, modifier, *steps, findings);
      if (policy == FindingPolicy::kRefuse && !findings.empty()) {
        result.failures.push_back({rewrite.name, "not modified: the checks found " + FindingCount(findings.total)});
        ++refusedForFindings;
      }
    } catch (const Cancelled&) {
      result.cancelled = true;
    } catch (const std::exception& error) {
      result.failures.push_back({rewrite.name, error.what()});
    }
    if (!findings.empty()) {
      if (observer) {
        observer->ProgramChecked(std::move(findings));
      } else {
        result.findings.Add(std::move(findings));
      }
    }
    if (result.cancelled || result.failures.size() > refusedForFindings) break;
  }
  if (!result.ok()) {
    RemoveTemporaries(rewrites, result);
    return result;
  }

  steps.reset();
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

std::string ModifiedSummary(const ModifyResult& result) {
  if (result.modified.empty()) return "no program was changed";
  std::string summary = "modified " + std::to_string(result.modified.size()) + " of " +
                        std::to_string(result.programs) + " programs (";
  // A screenful of names at most; the failures name the others that matter.
  constexpr std::size_t kNamed = 20;
  for (std::size_t i = 0; i < result.modified.size() && i < kNamed; ++i) {
    summary += (i ? ", " : "") + result.modified[i];
  }
  if (result.modified.size() > kNamed) summary += " and " + std::to_string(result.modified.size() - kNamed) + " more";
  summary += ")";
  if (result.modified.size() < result.programs) summary += "; the others were not changed";
  return summary;
}

std::string ModifyMessage(const ModifyResult& result) {
  std::string message = ModifyOutcome(result);
  AppendUnlockedFolderWarnings(message, result.unlocked);
  for (const std::string& leftover : result.leftovers) message += "\n\nWarning: " + leftover;
  AppendFindingsSummary(message, result.findings);
  return message;
}

}  // namespace trelvane

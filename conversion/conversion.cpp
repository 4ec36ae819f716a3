#include "conversion/conversion.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "files/background_flush.h"
#include "exact_rules/body_filter.h"
#include "conversion/content_checksum.h"
#include "exact_rules/conversion_check.h"
#include "files/file_error.h"
#include "exact_rules/footer.h"
#include "gcode/gcode_conversion.h"
#include "exact_rules/header_merge.h"
#include "shop/conversion_refused.h"
#include "shop/held_template.h"
#include "shop/line_count.h"
#include "files/line_reader.h"
#include "files/open_file.h"
#include "conversion/pre_pass.h"
#include "gcode/program_end.h"
#include "files/platform.h"
#include "files/safe_output_file.h"
#include "files/windows_names.h"
#include "shop/template_rules.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

constexpr int kRunningCountStart = 1;

// Identity keys: a file by device and inode, an output by its folder's
// identity and its name; the text of the path where nothing can be stat'ed
// (the conversion then fails on its own).
std::string Identity(const std::filesystem::path& path) {
  FileState state;
  if (!StateOfPath(path, state)) return "path:" + path.lexically_normal().string();
  return std::to_string(state.device) + ":" + std::to_string(state.inode);
}
std::string OutputKey(const std::filesystem::path& output) {
  // Where letter case makes no second name (Windows), P1.ncd and p1.ncd are one output.
  const std::string name = output.filename().string();
  return Identity(output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path()) + "/" +
         (kNamesFoldCase ? FoldedName(name) : name);
}

// A writer that throws everything away, for a conversion that only checks.
std::unique_ptr<LineWriter> DiscardingWriter() {
  return std::make_unique<LineWriter>(platform::OpenNullOutput(), platform::NullOutputPath());
}

// Refuses what must not be converted before any file is opened for writing.
void CheckNames(const ConversionJob& job, const ConversionSettings& settings) {
  if (std::optional<std::string> refusal = ProgramNameRefusal(job.entryName)) {
    throw ConversionRefused(job.inputPath, "convert", *refusal);
  }
  const std::string output = OutputPath({}, job.entryName).string();
  if (std::string refusal = platform::OutputNameRefusal(output); !refusal.empty()) {
    throw ConversionRefused(job.inputPath, "convert", "its output " + output + " cannot be made: " + refusal);
  }
  // Only a format whose program-number comment names the model (Kavrel)
  // writes the model and the program's name into the program, inside the
  // parentheses of that comment.
  if (!RulesOf(settings.format).writesModelName) return;
  for (const std::optional<std::string>& refusal : {CommentTextRefusal(settings.modelName, "the model name"),
                                                    CommentTextRefusal(job.entryName, "its name")}) {
    if (refusal) throw ConversionRefused(job.inputPath, "convert", *refusal);
  }
}

// What a run has seen of its templates: whether a program of the run found
// lines in each. An editor or a copy that empties a file before writing it
// leaves the template empty for a moment; a program read in that moment would
// get no header or no footer. So a template that held lines for an earlier
// program of the run and is empty now fails the program. One that is empty
// from the run's start is taken as the workshop's own: it adds no lines.
struct TemplatesSeen {
  bool headerHeldLines = false;
  bool footerHeldLines = false;
};

void RefuseIfEmptied(const HeldTemplate& held, bool& heldLines) {
  if (held.lines() > 0) {
    heldLines = true;
  } else if (heldLines) {
    throw FileError(held.path(), "use",
                    "the " + held.what() +
                        " is empty, though it held lines for an earlier program of this run: an editor "
                        "saving it empties it first; nothing was written");
  }
}

// Converts one program into its temporary output and commits it, unless the
// findings are to refuse it.
//
// Every pass sees the same bytes. The program is opened once and read twice:
// the pre-pass takes its line count, the checksum of its bytes and the lines
// the header's marker lines are built from; the body pass reads it again, and
// its checksum must come out the same. Each template is opened once and read
// once, whole; the line count, the header or footer and the search for marker
// lines all use those bytes, and at the end the file must still hold them.
// Only then may the output replace anything.
// An output folder written in without its lock is added to `unlocked`.
void ConvertOne(const ConversionJob& job, const std::filesystem::path& output,
                const ConversionSettings& settings, RunSteps& steps, ProgramFindings& findings,
                TemplatesSeen& seen, std::vector<UnlockedFolder>& unlocked) {
  RunWindow& window = steps.window();
  const CancelToken& cancel = steps.cancel();
  CheckNames(job, settings);
  window.ShowProgressBar();
  window.SetProgressValue(1);

  const OpenFile input(job.inputPath);
  FileState target;
  if (StateOfPath(output, target) && target.SameFileAs(input.opened())) {
    throw ConversionRefused(job.inputPath, "convert",
                            "it is the same file as its output " + output.string() + ", which would replace it");
  }
  std::shared_ptr<const HeldTemplate> header;
  std::shared_ptr<const HeldTemplate> footer;
  if (UsesTemplates(settings.format)) {
    const HeldTemplates given = settings.templates.header && settings.templates.footer
                                   ? settings.templates
                                   : HoldTemplates(settings.format, settings.appFolder);
    header = given.header;
    footer = given.footer;
    RefuseIfEmptied(*header, seen.headerHeldLines);
    RefuseIfEmptied(*footer, seen.footerHeldLines);
    // Empty from the run's start: written as the template says (nothing),
    // and said, so that a check or a strict run does not pass it in silence.
    for (const HeldTemplate* held : {header.get(), footer.get()}) {
      if (held->lines() == 0) {
        findings.Add(MakeFinding(FindingKind::kEmptyTemplate, 0, 0, held->path().string(), held->what()));
      }
    }
  }
  // The G-code rules need no marker lines of the pre-pass: they read the
  // program's start and end themselves.
  const bool textRules = settings.rules == RuleSet::kExact;
  const PrePass prePass(input,
                        header && textRules ? MarkerConditions(settings.format, header->bytes())
                                            : std::vector<std::string_view>(),
                        cancel);
  int runningCount = kRunningCountStart;
  CountLines(header ? header->lines() : 0, prePass.lines(), footer ? footer->lines() : 0, runningCount);
  window.SetProgressMinimum(1);
  window.SetProgressMaximum(runningCount);

  LineReader body(input);
  ContentChecksum bodyChecksum;
  body.SeeBytesRead([&bodyChecksum](std::string_view bytes) { bodyChecksum.Add(bytes); });
  std::optional<SafeOutputFile> file;
  std::unique_ptr<LineWriter> discard;
  LineWriter& out = settings.checkOnly ? *(discard = DiscardingWriter()) : file.emplace(output).writer();
  // A program of a stretch or more goes to the disk while it is written.
  std::optional<BackgroundFlush> flush;
  if (BackgroundFlush::kAlongsideWriting && file && input.opened().size >= BackgroundFlush::kStretch) {
    flush.emplace(out);
  }
  int progressStep = 2;
  // Under the G-code rules, the output is proven to run as the program runs
  // (gcode/program_proof.h) before anything replaces its old version.
  std::optional<ConversionProof> proof;
  if (!textRules) {
    ProofOptions options;
    options.outputSiemens = RulesOf(settings.format).siemensUnits;
    proof.emplace(options);
  }
  if (textRules) {
    HeaderMarkers markers;
    if (header) {
      markers = WriteHeader(settings.format, header->bytes(), prePass, job.entryName, settings.modelName, out, cancel);
    }
    ConversionCheck check(settings.format, markers, findings);
    FilterBody(settings.format, body, out, job.entryName, steps, progressStep, &check);
    check.Finish();
  } else {
    WriteGcodeHeaderAndBody(settings.format, header.get(), input, prePass.bytes(), prePass.lines(),
                            body, out, job.entryName, settings.modelName, steps, progressStep, findings,
                            settings.lengthOffset, &*proof);
  }
  if (footer) WriteFooter(footer->bytes(), out);
  out.SetTap(nullptr);

  // A program still being written, cut short, or saved anew meanwhile: the
  // output would mix two versions, or end mid-block under a whole footer.
  const char* doing = "being converted";
  if (static_cast<long long>(body.linesRead()) != prePass.lines()) {
    throw FileError(job.inputPath, "use",
                    "it changed while " + std::string(doing) + " (" + std::to_string(prePass.lines()) +
                        " lines counted, " + std::to_string(body.linesRead()) + " read); nothing made from it was kept");
  }
  // Saved anew with the same size within the same second, or written in
  // place through a memory map: the times and the size tell nothing, the
  // bytes do.
  if (bodyChecksum.size() != prePass.bytes() || bodyChecksum.Value() != prePass.checksum()) {
    throw FileError(job.inputPath, "use",
                    "it changed while " + std::string(doing) + "; nothing made from it was kept");
  }
  // Under both rule sets, once the bytes are known to be the ones counted:
  // a program whose last block is no program end was cut short, or read
  // while it was still being written.
  CheckProgramEnd(input, prePass.bytes(), prePass.lines(), findings, cancel);
  input.CheckUnchanged(doing);
  if (header) header->CheckUnchanged(doing);
  if (footer) footer->CheckUnchanged(doing);
  if (proof) {
    ProgramProof& verdict = proof->proof();
    verdict.Finish();
    if (const std::optional<ProofDifference>& d = verdict.difference()) {
      const auto line = [](std::uint64_t n) { return n != 0 ? ", line " + std::to_string(n) + "," : std::string(); };
      throw ConversionRefused(job.inputPath, "convert",
                              "a machine would not run the converted program as this one: the program" +
                                  line(d->inputLine) + " " + d->input + "; the converted program" +
                                  line(d->outputLine) + " " + d->output);
    }
    if (const std::optional<ProofNote>& coolant = verdict.coolant()) {
      findings.Add(MakeFinding(FindingKind::kCoolantDiffers, coolant->inputLine, coolant->outputLine, {},
                               coolant->text));
    }
  }
  if (settings.findingPolicy == FindingPolicy::kRefuse && !findings.empty()) {
    throw ConversionRefused("the checks found " + FindingCount(findings.total));
  }
  if (!file) return;
  if (flush) flush->Finish();
  file->SyncToDisk();
  // Another command replacing programs in this folder (a Modify) finishes
  // its replaces first, and starts its own after this one; a stop ends the
  // wait, and nothing is written.
  const FolderLock lock(settings.outputFolder, cancel);
  if (!lock.held() && settings.lockPolicy == LockPolicy::kRefuse) {
    throw ConversionRefused(UnlockedFolderRefusal(lock.unlocked()));
  }
  file->Commit(SafeOutputFile::FolderFlush::kByCaller);
  if (!lock.held()) NoteUnlockedFolder(unlocked, lock.unlocked());
  // The program is in place by now: a folder that cannot be flushed fails
  // it, saying that it was written all the same.
  try {
    platform::SyncFolder(output.parent_path());
  } catch (const FileError& error) {
    throw std::runtime_error("written to " + output.filename().string() + ", but " + error.what() +
                             ", so a power cut could still bring back its old version");
  }
}

}  // namespace

HeldTemplates HoldTemplates(ControllerFormat format, const std::filesystem::path& appFolder) {
  HeldTemplates held;
  if (!UsesTemplates(format)) return held;
  held.header = std::make_shared<const HeldTemplate>(HeaderTemplatePath(appFolder, format), "header template");
  held.footer = std::make_shared<const HeldTemplate>(FooterTemplatePath(appFolder, format), "footer template");
  return held;
}

std::string CompletionMessage(const RunResult& result) {
  std::string message =
      result.failures.empty()
          ? std::string(kConvertSuccessMessage)
          : BatchFailureMessage("convert", result.failures, result.failures.size() + result.converted.size());
  AppendUnlockedFolderWarnings(message, result.unlocked);
  AppendFindingsSummary(message, result.findings);
  return message;
}

std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName) {
  return Join(outputFolder, std::string(Stem(entryName)) + std::string(kConvertedExtension));
}

RunResult ConvertPrograms(const std::vector<ConversionJob>& jobs, const ConversionSettings& settings,
                          RunWindow& window, const CancelToken& cancel, FindingsObserver* observer) {
  RunResult result;
  RunSteps steps(window, cancel);  // hides the bar and the status when the run ends
  // The input each output of this run is made from: a second program of the
  // same name, from another folder, would silently replace the first one's.
  // Both are told by identity, so links and other spellings cannot hide it.
  std::map<std::string, std::pair<std::string, std::filesystem::path>> madeFrom;
  TemplatesSeen seen;
  for (const ConversionJob& job : jobs) {
    if (cancel.Requested()) {
      result.cancelled = true;
      break;
    }
    const std::filesystem::path output = OutputPath(settings.outputFolder, job.entryName);
    const std::string input = Identity(job.inputPath);
    const auto [first, isNew] = madeFrom.emplace(OutputKey(output), std::make_pair(input, job.inputPath));
    if (!isNew && first->second.first != input) {  // the same program again is converted again
      result.failures.push_back({job.entryName, "not converted: " + job.inputPath.string() + " would replace " +
                                                    output.filename().string() + ", converted from " +
                                                    first->second.second.string() + " in this run"});
      continue;
    }
    ProgramFindings findings;
    findings.entryName = job.entryName;
    findings.path = job.inputPath;
    try {
      ConvertOne(job, output, settings, steps, findings, seen, result.unlocked);
      result.converted.push_back(job.entryName);
    } catch (const Cancelled&) {
      result.cancelled = true;
      break;
    } catch (const std::exception& error) {
      result.failures.push_back({job.entryName, error.what()});
    }
    if (findings.empty()) continue;
    if (observer) {
      observer->ProgramChecked(std::move(findings));
    } else {
      result.findings.Add(std::move(findings));
    }
  }
  return result;
}

RunResult ConversionRun(const ConversionRequest& request, RunWindow& window, const CancelToken& cancel) {
  std::vector<ConversionJob> jobs;
  for (const Entry& entry : request.entries) {
    if (entry.selected) jobs.push_back({Join(request.inputFolder, entry.name), entry.name});
  }
  return ConvertPrograms(jobs, request.settings, window, cancel);
}

}  // namespace trelvane

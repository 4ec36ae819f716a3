/*
 * Runs a batch conversion. ConversionRun turns the selected entries into jobs, ConvertPrograms
 * walks them in order, and ConvertOne converts a single program. ConvertOne counts lines for the
 * progress range, writes the header, filters and checks the body, writes the footer and then
 * commits the output. A failing program is recorded in the RunResult and the run goes on; a cancel
 * request or a Cancelled exception stops it. A check-only run writes to /dev/null, so no output
 * file is created.
 */
#include "engine/conversion.h"

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "engine/body_filter.h"
#include "engine/conversion_check.h"
#include "engine/file_error.h"
#include "engine/footer.h"
#include "engine/header_merge.h"
#include "engine/line_count.h"
#include "engine/line_reader.h"
#include "engine/safe_output_file.h"
#include "engine/template_rules.h"
#include "engine/vector_state.h"

namespace trelvane {
namespace {

// CountLines adds to this starting value, and the total becomes the progress maximum, matching the
// minimum of 1 set before the body.
constexpr int kRunningCountStart = 1;

// A program the checks found fault with, under a policy that refuses it.
class ConversionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A writer that throws everything away, for a conversion that only checks.
std::unique_ptr<LineWriter> DiscardingWriter() {
  // The device takes every write and keeps nothing, so the writer works unchanged.
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw FileError::FromErrno("/dev/null", "open", errno);
  return std::make_unique<LineWriter>(fd, "/dev/null");
}

// Converts one program into its temporary output and commits it, unless the
// findings are to refuse it.
void ConvertOne(const ConversionJob& job, const std::filesystem::path& output,
                const ConversionSettings& settings, RunWindow& window, const CancelToken& cancel,
                ProgramFindings& findings) {
  // A refused name throws before the progress bar is shown or anything is written.
  if (std::string refusal = ProgramNameRefusal(job.entryName); !refusal.empty()) {
    throw FileError(job.inputPath, "convert", refusal);
  }
  window.ShowProgressBar();
  window.SetProgressValue(1);
  ClearUpperVectorState();  // the window's code ran on the calls above
  int runningCount = kRunningCountStart;
  // The count runs before the reader and output exist, so the bar's range is known before the
  // first body line moves it.
  CountLines(settings.format, settings.appFolder, job.inputPath, runningCount);
  window.SetProgressMinimum(1);
  window.SetProgressMaximum(runningCount);

  LineReader body(job.inputPath);
  std::optional<SafeOutputFile> file;
  std::unique_ptr<LineWriter> discard;
  // Exactly one of `discard` and `file` owns the writer that `out` refers to, and both live until
  // the function returns.
  LineWriter& out = settings.checkOnly ? *(discard = DiscardingWriter()) : file.emplace(output).writer();
  const HeaderMarkers markers =
      WriteHeader(settings.format, HeaderTemplatePath(settings.appFolder, settings.format), job.inputPath,
                  job.entryName, settings.modelName, out, cancel);
  ConversionCheck check(settings.format, markers, findings);
  // Value 1 was set above, so the body lines count up from 2.
  int progressStep = 2;
  FilterBody(settings.format, body, out, job.entryName, window, progressStep, cancel, &check);
  check.Finish();
  WriteFooter(settings.format, FooterTemplatePath(settings.appFolder, settings.format), out);
  // Throwing here skips Commit, so the temporary output is never committed; the findings already
  // filled in still reach the caller.
  if (settings.findingPolicy == FindingPolicy::kRefuse && !findings.empty()) {
    throw ConversionRefused("not written: the checks found " + FindingCount(findings.total) +
                            "; its old output stays");
  }
  // In a check-only run there is no file to commit.
  if (file) file->Commit();
}

}  // namespace

// The total counts failed and converted programs; for example, 2 failures and 3 conversions are
// reported out of 5.
std::string CompletionMessage(const RunResult& result) {
  std::string message =
      result.failures.empty()
          ? std::string(kConvertSuccessMessage)
          : BatchFailureMessage("convert", result.failures, result.failures.size() + result.converted.size());
  AppendFindingsSummary(message, result.findings);
  return message;
}

std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName) {
  // Only the stem counts, so same-stem inputs from different folders map to one output, which is
  // what the map below guards against.
  return outputFolder / (std::string(Stem(entryName)) + std::string(kConvertedExtension));
}

RunResult ConvertPrograms(const std::vector<ConversionJob>& jobs, const ConversionSettings& settings,
                          RunWindow& window, const CancelToken& cancel) {
  RunResult result;
  // The input each output of this run is made from: a second program of the
  // same name, from another folder, would silently replace the first one's.
  std::map<std::filesystem::path, std::filesystem::path> madeFrom;
  for (const ConversionJob& job : jobs) {
    if (cancel.Requested()) {
      result.cancelled = true;
      break;
    }
    const std::filesystem::path output = OutputPath(settings.outputFolder, job.entryName);
    // Both paths are normalized, so "out/./A.ncd" and "out/A.ncd" are the same key; emplace keeps
    // the first input recorded for a key.
    const auto [first, isNew] = madeFrom.emplace(output.lexically_normal(), job.inputPath.lexically_normal());
    if (!isNew && first->second != job.inputPath.lexically_normal()) {  // the same program again is converted again
      result.failures.push_back({job.entryName, "not converted: " + job.inputPath.string() + " would replace " +
                                                    output.filename().string() + ", converted from " +
                                                    first->second.string() + " in this run"});
      continue;
    }
    ProgramFindings findings;
    findings.entryName = job.entryName;
    findings.path = job.inputPath;
    try {
      ConvertOne(job, output, settings, window, cancel, findings);
      result.converted.push_back(job.entryName);
    } catch (const Cancelled&) {
      result.cancelled = true;
      break;
    } catch (const std::exception& error) {
      result.failures.push_back({job.entryName, error.what()});
    }
    // Findings are kept for failed and refused programs as well as for converted ones.
    if (!findings.empty()) result.findings.push_back(std::move(findings));
  }
  // This runs after a cancellation too, so the window never keeps a stale bar or label.
  window.HideStatusLabel();
  window.SetStatusText("", "");
  window.HideProgressBar();
  return result;
}

RunResult ConversionRun(const ConversionRequest& request, RunWindow& window, const CancelToken& cancel) {
  std::vector<ConversionJob> jobs;
  for (const Entry& entry : request.entries) {
    // Only selected entries become jobs, in list order, each path being the input folder joined
    // with the entry name.
    if (entry.selected) jobs.push_back({request.inputFolder / entry.name, entry.name});
  }
  return ConvertPrograms(jobs, request.settings, window, cancel);
}

}  // namespace trelvane

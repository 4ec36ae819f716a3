#include "engine/conversion.h"

#include <map>

#include "engine/body_filter.h"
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

constexpr int kRunningCountStart = 1;

// Converts one program into its temporary output and commits it.
void ConvertOne(const ConversionJob& job, const std::filesystem::path& output,
                const ConversionSettings& settings, RunWindow& window, const CancelToken& cancel) {
  if (std::string refusal = ProgramNameRefusal(job.entryName); !refusal.empty()) {
    throw FileError(job.inputPath, "convert", refusal);
  }
  window.ShowProgressBar();
  window.SetProgressValue(1);
  ClearUpperVectorState();  // the window's code ran on the calls above
  int runningCount = kRunningCountStart;
  CountLines(settings.format, settings.appFolder, job.inputPath, runningCount);
  window.SetProgressMinimum(1);
  window.SetProgressMaximum(runningCount);

  LineReader body(job.inputPath);
  SafeOutputFile out(output);
  WriteHeader(settings.format, HeaderTemplatePath(settings.appFolder, settings.format), job.inputPath,
              job.entryName, settings.modelName, out.writer(), cancel);
  int progressStep = 2;
  FilterBody(settings.format, body, out.writer(), job.entryName, window, progressStep, cancel);
  WriteFooter(settings.format, FooterTemplatePath(settings.appFolder, settings.format), out.writer());
  out.Commit();
}

}  // namespace

std::string CompletionMessage(const RunResult& result) {
  if (result.failures.empty()) return kConvertSuccessMessage;
  return BatchFailureMessage("convert", result.failures, result.failures.size() + result.converted.size());
}

std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName) {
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
    const auto [first, isNew] = madeFrom.emplace(output.lexically_normal(), job.inputPath.lexically_normal());
    if (!isNew && first->second != job.inputPath.lexically_normal()) {  // the same program again is converted again
      result.failures.push_back({job.entryName, "not converted: " + job.inputPath.string() + " would replace " +
                                                    output.filename().string() + ", converted from " +
                                                    first->second.string() + " in this run"});
      continue;
    }
    try {
      ConvertOne(job, output, settings, window, cancel);
      result.converted.push_back(job.entryName);
    } catch (const Cancelled&) {
      result.cancelled = true;
      break;
    } catch (const std::exception& error) {
      result.failures.push_back({job.entryName, error.what()});
    }
  }
  window.HideStatusLabel();
  window.SetStatusText("", "");
  window.HideProgressBar();
  return result;
}

RunResult ConversionRun(const ConversionRequest& request, RunWindow& window, const CancelToken& cancel) {
  std::vector<ConversionJob> jobs;
  for (const Entry& entry : request.entries) {
    if (entry.selected) jobs.push_back({request.inputFolder / entry.name, entry.name});
  }
  return ConvertPrograms(jobs, request.settings, window, cancel);
}

}  // namespace trelvane

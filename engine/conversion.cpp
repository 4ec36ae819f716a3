#include "engine/conversion.h"

#include <map>

#include "engine/line_reader.h"
#include "engine/safe_output_file.h"
#include "engine/vector_state.h"

namespace trelvane {
namespace {

constexpr int kRunningCountStart = 1;

// Converts one program into its temporary output and commits it.
void ConvertOne(const ConversionJob& job, const std::filesystem::path& output,
                ControllerFormat format, const std::string& modelName,
                const std::filesystem::path& appFolder, RunWindow& window,
                const std::atomic<bool>* cancel) {
  if (job.entryName.size() < 4) {
    throw FileError(job.inputPath, "convert", "the name has no \".tap\" extension to replace");
  }
  window.ShowProgressBar();
  window.SetProgressValue(1);
  ClearUpperVectorState();  // the window's code may have run on the calls above
  int runningCount = kRunningCountStart;
  CountLines(format, appFolder, job.inputPath, runningCount);
  window.SetProgressMinimum(1);
  window.SetProgressMaximum(runningCount);

  LineReader body(job.inputPath);
  SafeOutputFile out(output);
  WriteHeader(format, appFolder / HeaderTemplateName(format), job.inputPath, job.entryName,
              modelName, out.writer(), cancel);
  int progressStep = 2;
  FilterBody(format, body, out.writer(), job.entryName, window, progressStep, cancel);
  WriteFooter(format, appFolder / FooterTemplateName(format), out.writer());
  out.Commit();
}

}  // namespace

std::string CompletionMessage(const RunResult& result) {
  if (result.failures.empty()) return kConvertSuccessMessage;
  std::string message = "Could not convert " + std::to_string(result.failures.size()) + " of " +
                        std::to_string(result.failures.size() + result.converted.size()) +
                        " programs:";
  for (const EntryFailure& failure : result.failures) {
    message += "\n" + failure.entryName + ": " + failure.reason;
  }
  return message;
}

void WriteFooter(ControllerFormat format, const std::filesystem::path& footerTemplatePath,
                 LineWriter& output) {
  if (!UsesTemplates(format)) return;
  LineReader footer(footerTemplatePath);
  std::string_view line;
  while (footer.Next(line)) {
    if (!IsAnnotationLine(line)) output.WriteLine(line);
  }
}

std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName) {
  return outputFolder / (std::string(Stem(entryName)) + ".ncd");
}

RunResult ConvertPrograms(const std::vector<ConversionJob>& jobs,
                          const std::filesystem::path& outputFolder, ControllerFormat format,
                          const std::string& modelName, const std::filesystem::path& appFolder,
                          RunWindow& window, const std::atomic<bool>* cancel) {
  RunResult result;
  // The input each output of this run is made from: a second program of the
  // same name, from another folder, would silently replace the first one's.
  std::map<std::filesystem::path, std::filesystem::path> madeFrom;
  for (const ConversionJob& job : jobs) {
    if (cancel && cancel->load()) {
      result.cancelled = true;
      break;
    }
    const std::filesystem::path output = OutputPath(outputFolder, job.entryName);
    const auto [first, isNew] = madeFrom.emplace(output.lexically_normal(), job.inputPath.lexically_normal());
    if (!isNew && first->second != job.inputPath.lexically_normal()) {  // the same program again is converted again
      result.failures.push_back({job.entryName, "not converted: " + job.inputPath.string() + " would replace " +
                                                    output.filename().string() + ", converted from " +
                                                    first->second.string() + " in this run"});
      continue;
    }
    try {
      ConvertOne(job, output, format, modelName, appFolder, window, cancel);
      result.converted.push_back(job.entryName);
    } catch (const Cancelled&) {
      result.cancelled = true;
      break;
    } catch (const std::exception& error) {
      result.failures.push_back({job.entryName, error.what()});
    }
  }
  window.HideStatusLabel();
  window.SetStatusText("");
  window.HideProgressBar();
  if (result.cancelled) return result;
  window.ShowMessage(CompletionMessage(result), kConvertResultTitle);
  window.RefreshOutputList();
  return result;
}

RunResult ConversionRun(const ConversionRequest& request, RunWindow& window,
                        const std::atomic<bool>* cancel) {
  std::vector<ConversionJob> jobs;
  for (const Entry& entry : request.entries) {
    if (entry.selected) jobs.push_back({request.inputFolder / entry.name, entry.name});
  }
  return ConvertPrograms(jobs, request.outputFolder, request.format, request.modelName,
                         request.appFolder, window, cancel);
}

}  // namespace trelvane

#pragma once

// The conversion engine: turns ".tap" part programs into ".ncd" programs for a
// controller, with the format's header and footer templates around the body.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/body_filter.h"
#include "engine/controller_format.h"
#include "engine/file_error.h"
#include "engine/header_merge.h"
#include "engine/line_count.h"
#include "engine/line_writer.h"
#include "engine/run_window.h"

namespace trelvane {

// A file name as a file list shows it, with its selected flag.
struct Entry {
  std::string name;
  bool selected = false;
};

// What the window holds when Convert is pressed.
struct ConversionRequest {
  std::filesystem::path inputFolder;
  std::vector<Entry> entries;  // in list order
  std::filesystem::path outputFolder;
  ControllerFormat format = ControllerFormat::Kavrel;
  std::string modelName;       // exactly as typed; only Kavrel writes it
  std::filesystem::path appFolder;
};

// One program to convert: its path and the name it is known by.
struct ConversionJob {
  std::filesystem::path inputPath;
  std::string entryName;
};

// A program that could not be converted, and why.
struct EntryFailure {
  std::string entryName;
  std::string reason;
};

// How a run ended.
struct RunResult {
  std::vector<std::string> converted;  // entry names, in the order done
  std::vector<EntryFailure> failures;
  bool cancelled = false;

  bool ok() const { return failures.empty() && !cancelled; }
};

inline constexpr const char* kConvertSuccessMessage = "Successfully Convert";
inline constexpr const char* kConvertResultTitle = "Post Result";

// The message that closes a run: "Successfully Convert" when every program was
// converted, otherwise every program that failed with its reason.
std::string CompletionMessage(const RunResult& result);

// Copies the format's footer template, annotation lines left out. UserDefine
// reads and writes nothing. Throws FileError.
void WriteFooter(ControllerFormat format, const std::filesystem::path& footerTemplatePath,
                 LineWriter& output);

// The path of the output a job writes: the stem followed by ".ncd".
std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName);

// Converts the jobs in order into `outputFolder`, driving `window`'s progress
// bar and status label. A program that fails is reported in the result and the
// run goes on with the next; an output is only ever replaced by a completely
// written program. When `cancel` becomes true the run stops between lines: the
// program in progress leaves nothing behind, finished ones stay. Unless
// cancelled, ends with the completion message and the output list's refresh.
RunResult ConvertPrograms(const std::vector<ConversionJob>& jobs,
                          const std::filesystem::path& outputFolder, ControllerFormat format,
                          const std::string& modelName, const std::filesystem::path& appFolder,
                          RunWindow& window, const std::atomic<bool>* cancel = nullptr);

// The Convert command: every selected entry of the input list, in list order.
RunResult ConversionRun(const ConversionRequest& request, RunWindow& window,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace trelvane

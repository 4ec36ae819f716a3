#pragma once

// The conversion engine: turns ".tap" part programs into ".ncd" programs for a
// controller, with the format's header and footer templates around the body.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/cancel.h"
#include "files/open_file.h"
#include "shop/controller_format.h"
#include "shop/entry.h"
#include "shop/findings.h"
#include "shop/held_template.h"
#include "shop/rule_set.h"
#include "shop/run_window.h"

namespace trelvane {

// The header and footer templates of a conversion, each read once, whole
// (HeldTemplate): what the window's check of a program read is what its
// compare view then shows, never a second read of the files.
struct HeldTemplates {
  std::shared_ptr<const HeldTemplate> header;  // none for a format without templates
  std::shared_ptr<const HeldTemplate> footer;
};

// Reads the templates of `format` in `appFolder`; none for a format without
// them (UserDefine). Throws FileError naming the template that cannot be read.
HeldTemplates HoldTemplates(ControllerFormat format, const std::filesystem::path& appFolder);

// What every program of one run is converted with, and what the trace of a
// conversion and the compare view take: one set of choices, read from the
// window's controls in one place.
struct ConversionSettings {
  ControllerFormat format = ControllerFormat::Kavrel;
  std::string modelName;  // exactly as typed; only Kavrel writes it
  std::filesystem::path appFolder;     // where the templates lie
  std::filesystem::path outputFolder;  // where the ".ncd" programs go
  FindingPolicy findingPolicy = FindingPolicy::kReport;
  bool checkOnly = false;  // convert to nowhere: only the findings count
  LockPolicy lockPolicy = LockPolicy::kGoOnWithWarning;  // where the output folder cannot be locked
  RuleSet rules = RuleSet::kExact;  // how each program is read (see gcode_rules.h)
  LengthOffset lengthOffset = LengthOffset::kAsWritten;  // under the G-code rules (see rule_set.h)
  // The templates already read, when there are: every program is then
  // converted (and traced) with these bytes, still checked against the files
  // before anything counts as written. Empty: each program reads its own.
  HeldTemplates templates;
};

// What the window holds when Convert is pressed.
struct ConversionRequest {
  std::filesystem::path inputFolder;
  std::vector<Entry> entries;  // in list order
  ConversionSettings settings;
};

// One program to convert: its path and the name it is known by.
struct ConversionJob {
  std::filesystem::path inputPath;
  std::string entryName;
};

// How a run ended.
struct RunResult {
  std::vector<std::string> converted;  // entry names, in the order done
  std::vector<EntryFailure> failures;
  BatchFindings findings;  // the programs the checks found fault with, in order (none when observed)
  std::vector<UnlockedFolder> unlocked;  // folders written in without their lock, each once
  bool cancelled = false;

  bool ok() const { return failures.empty() && !cancelled; }
};

// The closing message of a run when every program was converted.
inline constexpr const char* kConvertSuccessMessage = "Successfully Convert";

// The message that closes a run: "Successfully Convert" when every program was
// converted, otherwise every program that failed with its reason; then a
// warning for each folder written in without its lock; then, when the checks
// found fault with programs, how many findings each has.
std::string CompletionMessage(const RunResult& result);

// The path of the output a program is converted into: the stem followed by ".ncd".
std::filesystem::path OutputPath(const std::filesystem::path& outputFolder, const std::string& entryName);

// Converts the jobs in order, driving `window`'s progress bar and status
// label. A program that fails is reported in the result and the run goes on
// with the next; an output is only ever replaced by a completely written
// program, with the output folder locked (see FolderLock). When `cancel` is
// raised the run stops between lines, or while it waits for the folder's
// lock: the program in progress leaves nothing behind, finished ones stay.
// An output folder that cannot be locked at all is written in all the same
// and reported in the result's `unlocked`, or, under LockPolicy::kRefuse,
// fails every program that would be written there. The progress bar and
// status label are hidden at the end; presenting the result is the caller's.
// Each program's findings go to `observer` as soon as the program is done,
// and the result's findings then stay empty; without one the result keeps
// them, within BatchFindings' bounds.
RunResult ConvertPrograms(const std::vector<ConversionJob>& jobs, const ConversionSettings& settings,
                          RunWindow& window, const CancelToken& cancel = CancelToken::Never(),
                          FindingsObserver* observer = nullptr);

// The Convert command: every selected entry of the input list, in list order.
RunResult ConversionRun(const ConversionRequest& request, RunWindow& window,
                        const CancelToken& cancel = CancelToken::Never());

}  // namespace trelvane

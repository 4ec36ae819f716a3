#pragma once

// A workshop's folders for the reliability tests: templates, programs to
// convert and converted programs to modify, what each looks like before and
// after a clean run, and the fault shim's log read back.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/cli_run.h"
#include "tests/support/test_files.h"

namespace trelvane::test_support {

// Motion blocks between a generic start and end, about `bytes` long; `variant`
// makes programs differ.
std::string Program(std::size_t bytes, int variant = 0);

// A converted program whose blocks hold feed words without "G1 ", so that
// Modify's feed rule rewrites them (it leaves Program()'s G1 blocks alone);
// `variant` makes programs differ.
std::string FeedProgram(int variant);

// Fanuc templates in `folder`.
void WriteFanucTemplates(const std::filesystem::path& folder);

// Every file of a folder (not below it) with its bytes.
using FolderState = std::map<std::string, std::string>;
FolderState ReadFolder(const std::filesystem::path& folder);

// Which files are missing, extra or hold other bytes in `actual`: a failure
// message that does not print whole programs.
std::string Differences(const FolderState& actual, const FolderState& expected);

// Copies the files of `from` (not below it) into `to`, replacing what is there.
void CopyFiles(const std::filesystem::path& from, const std::filesystem::path& to);

// True for the name of a temporary file that no "*.ncd" or "*.tmp" pattern
// takes for a program: hidden, and ending in neither.
bool IsHiddenTemporary(const std::string& name);

// One line of the fault shim's log.
struct ShimCall {
  long number = 0;
  std::string call;  // open, write, fsync, fdatasync, rename, unlink, failed
  std::string path;
  std::string newPath;  // rename only
};
std::vector<ShimCall> ReadShimLog(const std::filesystem::path& log);

// The "convert -f fanuc -t TEMPLATES -o OUT INPUT..." arguments.
std::vector<std::string> ConvertArgs(const std::filesystem::path& templates, const std::filesystem::path& out,
                                     const std::vector<std::filesystem::path>& inputs);

// The "modify --feed 800 --spindle 1500 PROGRAM..." arguments.
std::vector<std::string> ModifyArgs(const std::vector<std::filesystem::path>& programs);

// True when `text` holds `part`.
inline bool Mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace trelvane::test_support

#pragma once

// Runs trelvane-cli the way the reliability tests need it: with extra
// environment (the fault shim), in a chosen working folder, optionally as an
// unprivileged user through setpriv, and never waiting forever on a program
// that hangs. On Windows (cli_run_windows.cpp) there is no fault shim and no
// other user: only running and waiting.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace trelvane::test_support {

struct CliOptions {
  std::vector<std::string> environment;  // NAME=VALUE, added to this process's
  std::filesystem::path workingFolder;   // empty: this process's
  bool asNobody = false;                 // run through setpriv as uid and gid 65534
  std::filesystem::path program;         // empty: the trelvane-cli of this build
};

struct CliOutcome {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it
  bool hung = false;  // still running after a minute, then killed
  std::string err;
};

// The trelvane-cli of this build.
std::filesystem::path CliPath();

CliOutcome RunCli(const std::vector<std::string>& args, const CliOptions& options = {});

// trelvane-cli started as RunCli starts it, but not waited for, so a test
// can signal it while it runs.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliOptions& options = {});
  ~CliProcess();  // waits for it, as Wait does, unless Wait did
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Its process id; 0 when it could not be started.
  pid_t pid() const { return pid_; }
  // True once it has ended (it is then waited for).
  bool Ended();
  // Waits for its end; after a minute it counts as hung and is killed.
  CliOutcome Wait();

 private:
  void Record();  // it has ended with status_

  TempDir scratch_;
  pid_t pid_ = 0;
  std::intptr_t process_ = 0;  // the process handle on Windows
  bool ended_ = false;
  int status_ = 0;
  CliOutcome outcome_;
};

// The LD_PRELOAD fault shim of this build, and the environment that loads it
// watching `root` and logging to `log` (see fault_shim.cpp).
std::filesystem::path FaultShimPath();
std::vector<std::string> ShimEnvironment(const std::filesystem::path& root, const std::filesystem::path& log);

// Why programs cannot be run as another user here, or empty when they can:
// needs root (which ignores file permissions, so the tests must drop it) and
// a working setpriv.
std::string WhyNoOtherUser();

// A copy of trelvane-cli that any user may run, in `folder`.
std::filesystem::path CopyOfCliForAnyone(const std::filesystem::path& folder);

// Gives everyone read and search rights on `path` and what is under it.
void OpenToAnyone(const std::filesystem::path& path);

}  // namespace trelvane::test_support

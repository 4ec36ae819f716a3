// trelvane-cli.exe started and waited for on Windows, as cli_run.cpp does it
// with POSIX calls: standard input empty, errors kept, a hang guard.

#include <windows.h>

#include "tests/reliability/cli_run.h"

namespace trelvane::test_support {
namespace {

constexpr DWORD kHangGuardMilliseconds = 60 * 1000;

// process_ stores the HANDLE as an integer; this turns it back.
HANDLE Handle(std::intptr_t process) { return reinterpret_cast<HANDLE>(process); }

}  // namespace

std::filesystem::path CliPath() { return TRELVANE_CLI; }

CliProcess::CliProcess(const std::vector<std::string>& args, const CliOptions& options) {
  ChildStart start;
  start.program = options.program.empty() ? CliPath() : options.program;
  start.args = args;
  start.environment = options.environment;
  start.workingFolder = options.workingFolder;
  start.errPath = scratch_ / "err";
  // StartChild returns 0 on failure with the reason in outcome_.err; ended_ then makes Wait return
  // that outcome without waiting.
  process_ = StartChild(start, outcome_.err);
  if (process_ == 0) {
    ended_ = true;
    return;
  }
  pid_ = static_cast<pid_t>(::GetProcessId(Handle(process_)));
}

// The handle is closed only after Wait, since Record still reads the exit code through it.
CliProcess::~CliProcess() {
  Wait();
  if (process_ != 0) ::CloseHandle(Handle(process_));
}

bool CliProcess::Ended() {
  if (!ended_ && ::WaitForSingleObject(Handle(process_), 0) == WAIT_OBJECT_0) Record();
  return ended_;
}

CliOutcome CliProcess::Wait() {
  if (ended_) return outcome_;
  // One blocking wait replaces polling; on timeout the process is terminated with code 1, so the
  // outcome shows hung with exitCode 1.
  if (::WaitForSingleObject(Handle(process_), kHangGuardMilliseconds) != WAIT_OBJECT_0) {
    outcome_.hung = true;  // a hang guard, not a speed check
    ::TerminateProcess(Handle(process_), 1);
    ::WaitForSingleObject(Handle(process_), INFINITE);
  }
  Record();
  return outcome_;
}

void CliProcess::Record() {
  ended_ = true;
  DWORD code = 0;
  // exitCode stays -1 when the exit code cannot be read.
  if (::GetExitCodeProcess(Handle(process_), &code)) outcome_.exitCode = static_cast<int>(code);
  outcome_.err = ReadBytes(scratch_ / "err");
}

CliOutcome RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  return CliProcess(args, options).Wait();
}

}  // namespace trelvane::test_support

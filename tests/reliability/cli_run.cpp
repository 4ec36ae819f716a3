/*
 * Starts trelvane-cli, or another program, as a child through posix_spawn with standard input and
 * output on /dev/null and standard error kept in a scratch file, then polls it every 10 ms until
 * it ends or the hang guard kills it. The CliProcess constructor spawns, Ended polls without
 * blocking, Wait loops over Ended, and Record turns the wait status into a CliOutcome with the
 * kept error text. RunCli is a spawn followed by a Wait. The other helpers prepare runs as uid
 * 65534 through setpriv: checking that this works, copying the CLI and widening permissions.
 */
#include "tests/reliability/cli_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/test_files.h"

extern char** environ;

namespace trelvane::test_support {
namespace {

// Wait counts 10 ms pauses, so the guard trips after 60 × 100 = 6000 polls.
constexpr int kHangGuardSeconds = 60;

const char* const kSetprivPlaces[] = {"/usr/bin/setpriv", "/bin/setpriv"};

// Returns the first executable setpriv of the listed places; an empty path tells WhyNoOtherUser
// that none is installed.
std::filesystem::path Setpriv() {
  for (const char* place : kSetprivPlaces) {
    if (::access(place, X_OK) == 0) return place;
  }
  return {};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Pause() {
  timespec ten{0, 10 * 1000 * 1000};
  ::nanosleep(&ten, nullptr);
}

}  // namespace

std::filesystem::path CliPath() { return TRELVANE_CLI; }

std::filesystem::path FaultShimPath() { return TRELVANE_FAULT_SHIM; }

// Meant for CliOptions::environment, so these values replace inherited ones of the same name.
std::vector<std::string> ShimEnvironment(const std::filesystem::path& root, const std::filesystem::path& log) {
  return {"LD_PRELOAD=" + FaultShimPath().string(), "TRELVANE_FAULT_ROOT=" + root.string(),
          "TRELVANE_FAULT_LOG=" + log.string(),
          // A sanitizer build wants its runtime first; the shim comes first here.
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

CliProcess::CliProcess(const std::vector<std::string>& args, const CliOptions& options) {
  const std::string errPath = (scratch_ / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child's standard error is truncated on each start, so the text read back belongs to this
  // run only.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }

  const std::filesystem::path program = options.program.empty() ? CliPath() : options.program;
  std::vector<std::string> all;
  // The "--" ends setpriv's own options, so the program's arguments after it are never read as
  // setpriv's.
  if (options.asNobody) {
    all = {Setpriv().string(), "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  all.push_back(program.string());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The options' variables replace any of the same name: a program sees only
  // the first of two.
  std::vector<std::string> environment = options.environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable = *e;
    // The name keeps its '=', so "PATH=" matches only PATH and never a longer name such as
    // PATHEXT.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : options.environment) replaced = replaced || own.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn does no PATH search, so argv[0] must be a path. On failure pid_ is 0 and ended_ is
  // true, so Wait returns at once with exitCode -1 and the reason in err.
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = 0;
    ended_ = true;
    outcome_.err = "cannot start " + all[0] + ": " + std::strerror(spawned);
  }
}

CliProcess::~CliProcess() { Wait(); }

bool CliProcess::Ended() {
  if (ended_) return true;
  // WNOHANG gives 0 while the child runs; an error other than EINTR also ends the wait, so a lost
  // child does not poll until the guard.
  const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
  if (done == pid_ || (done < 0 && errno != EINTR)) Record();
  return ended_;
}

CliOutcome CliProcess::Wait() {
  for (int waited = 0; !Ended(); ++waited) {
    // On the guard the child is killed and reaped, so Record then reports SIGKILL as the signal
    // along with hung.
    if (waited >= kHangGuardSeconds * 100) {  // a hang guard, not a speed check
      outcome_.hung = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      Record();
      break;
    }
    Pause();
  }
  return outcome_;
}

void CliProcess::Record() {
  ended_ = true;
  if (WIFEXITED(status_)) outcome_.exitCode = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) outcome_.signal = WTERMSIG(status_);
  outcome_.err = ReadText(scratch_ / "err");
}

// The temporary's destructor calls Wait again, which returns at once because ended_ is already
// set.
CliOutcome RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  return CliProcess(args, options).Wait();
}

std::string WhyNoOtherUser() {
  if (::geteuid() != 0) {
    return "needs root: permissions are tested as an unprivileged user, which only root can become";
  }
  if (Setpriv().empty()) return "setpriv (util-linux) is not installed";
  CliOptions options;
  options.asNobody = true;
  options.program = "/bin/true";
  // /bin/true through setpriv tests the switch of user alone; an empty result means runs as
  // another user can go ahead.
  CliOutcome probe = RunCli({}, options);
  if (probe.exitCode != 0) return "setpriv cannot switch to uid 65534 here: " + probe.err;
  return {};
}

std::filesystem::path CopyOfCliForAnyone(const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder / "trelvane-cli";
  std::filesystem::copy_file(CliPath(), copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copy;
}

void OpenToAnyone(const std::filesystem::path& path) {
  using std::filesystem::perms;
  const perms everyone = perms::owner_read | perms::group_read | perms::others_read;
  const perms search = perms::owner_exec | perms::group_exec | perms::others_exec;
  // Rights are only added, never removed, and the path itself gets search rights even when it is a
  // file.
  std::filesystem::permissions(path, everyone | search, std::filesystem::perm_options::add);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    std::filesystem::permissions(entry.path(), entry.is_directory() ? everyone | search : everyone,
                                 std::filesystem::perm_options::add);
  }
}

}  // namespace trelvane::test_support

// trelvane-bench-measure: runs a program several times and reports the median
// wall time and the peak resident memory, without a shell in between.
//
//   trelvane-bench-measure [--reps N] [--warmup N] [--stdout FILE] [--sync FILE]
//                          [--copy SRC DST] [--remove FILE]... -- PROGRAM ARGS...
//
//   --reps N        timed runs (default 5); the median is what counts
//   --warmup N      untimed runs first (default 1): the input is then in the
//                   page cache, as for a program just written by the CAM post
//   --stdout FILE   the program's standard output goes to FILE (created afresh,
//                   inside the timed span)
//   --sync FILE     after the program ends, FILE is flushed to the disk (fsync)
//                   and that time is counted: "copy, then make it durable"
//   --copy SRC DST  before each run, untimed, DST is made a fresh copy of SRC:
//                   a new file, as a conversion leaves a program (DST is
//                   removed first; on ext4 a file truncated and written
//                   again in place has its blocks allocated when it is
//                   closed, and then the next flush of any file in the file
//                   system writes its bytes too: the run would pay for
//                   making the copy durable)
//   --remove FILE   before each run, untimed, FILE is deleted if it exists, so
//                   no run pays for freeing the previous run's output
//
// Prints one line: "median_s=... min_s=... max_s=... cpu_s=... peak_rss_kb=...
// runs=N": wall times, the median of the program's user and system time, and
// the largest peak resident memory of the timed runs. Exits 1 (after
// the program's standard error) when a run fails.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
  int reps = 5;
  int warmup = 1;
  std::string stdoutPath;
  std::string syncPath;
  std::string copyFrom;
  std::string copyTo;
  std::vector<std::string> remove;
  std::vector<std::string> command;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "trelvane-bench-measure: %s\n", why);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  int i = 1;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) Usage((std::string(name) + " needs a value").c_str());
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--reps") {
      options.reps = std::atoi(value("--reps").c_str());
    } else if (arg == "--warmup") {
      options.warmup = std::atoi(value("--warmup").c_str());
    } else if (arg == "--stdout") {
      options.stdoutPath = value("--stdout");
    } else if (arg == "--sync") {
      options.syncPath = value("--sync");
    } else if (arg == "--copy") {
      options.copyFrom = value("--copy");
      options.copyTo = value("--copy");
    } else if (arg == "--remove") {
      options.remove.push_back(value("--remove"));
    } else {
      Usage(("unknown option " + arg).c_str());
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty()) Usage("no program given after --");
  if (options.reps < 1 || options.warmup < 0) Usage("--reps must be at least 1");
  return options;
}

void CopyFile(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::fprintf(stderr, "trelvane-bench-measure: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  static std::vector<char> buffer(1 << 20);
  ssize_t got;
  while ((got = ::read(in, buffer.data(), buffer.size())) > 0) {
    if (::write(out, buffer.data(), static_cast<size_t>(got)) != got) {
      std::fprintf(stderr, "trelvane-bench-measure: cannot write %s\n", to.c_str());
      std::exit(1);
    }
  }
  ::close(in);
  ::close(out);
}

struct Run {
  double seconds;
  double cpuSeconds;  // user and system time of the program
  long peakRssKb;
};

Run RunOnce(const Options& options, const std::vector<char*>& argv, const std::string& errPath) {
  for (const std::string& path : options.remove) ::unlink(path.c_str());
  if (!options.copyFrom.empty()) CopyFile(options.copyFrom, options.copyTo);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "trelvane-bench-measure: cannot start %s: %s\n", argv[0], std::strerror(spawned));
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("trelvane-bench-measure: wait4");
      std::exit(1);
    }
  }
  if (!options.syncPath.empty()) {
    int fd = ::open(options.syncPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      std::fprintf(stderr, "trelvane-bench-measure: cannot flush %s: %s\n", options.syncPath.c_str(),
                   std::strerror(errno));
      std::exit(1);
    }
    ::close(fd);
  }
  const auto stop = std::chrono::steady_clock::now();

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "trelvane-bench-measure: %s failed (status %d); its error output:\n", argv[0], status);
    std::FILE* err = std::fopen(errPath.c_str(), "r");
    char line[4096];
    while (err && std::fgets(line, sizeof line, err)) std::fputs(line, stderr);
    if (err) std::fclose(err);
    std::exit(1);
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return {std::chrono::duration<double>(stop - start).count(), cpu, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  Options options = Parse(argc, argv);

  std::vector<char*> args;
  for (std::string& arg : options.command) args.push_back(arg.data());
  args.push_back(nullptr);

  char errTemplate[] = "/tmp/trelvane-bench-measure-XXXXXX";
  int errFd = ::mkstemp(errTemplate);
  if (errFd < 0) {
    std::perror("trelvane-bench-measure: mkstemp");
    return 1;
  }
  ::close(errFd);
  const std::string errPath = errTemplate;

  for (int i = 0; i < options.warmup; ++i) RunOnce(options, args, errPath);
  std::vector<double> times;
  std::vector<double> cpuTimes;
  long peakRssKb = 0;
  for (int i = 0; i < options.reps; ++i) {
    Run run = RunOnce(options, args, errPath);
    times.push_back(run.seconds);
    cpuTimes.push_back(run.cpuSeconds);
    peakRssKb = std::max(peakRssKb, run.peakRssKb);
  }
  ::unlink(errPath.c_str());

  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  const double wall = median(times);
  const double cpu = median(cpuTimes);
  std::printf("median_s=%.6f min_s=%.6f max_s=%.6f cpu_s=%.6f peak_rss_kb=%ld runs=%zu\n", wall, times.front(),
              times.back(), cpu, peakRssKb, times.size());
  return 0;
}

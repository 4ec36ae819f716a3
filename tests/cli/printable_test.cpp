// What the command line shows of a name or a block: control characters of
// every kind as \xHH of their bytes, everything else as it is; and every
// place trelvane-cli shows one (the progress line on a terminal, the
// warnings, the failures) shows it so.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/printable.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace trelvane {
namespace {

struct Shown {
  const char* name;
  std::string text;
  std::string printable;
};

void PrintTo(const Shown& c, std::ostream* os) { *os << c.name; }

// A backslash is doubled where it could start an escape of its own; on
// Windows it is the folder separator and stays single.
#ifdef _WIN32
const std::string kBackslashShown = "a\\b";
#else
const std::string kBackslashShown = "a\\\\b";
#endif

class PrintableText : public ::testing::TestWithParam<Shown> {};

TEST_P(PrintableText, EscapesControlCharactersOnly) { EXPECT_EQ(Printable(GetParam().text), GetParam().printable); }

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(
        Shown{"Plain", "PART 1.tap", "PART 1.tap"},
        Shown{"Backslash", "a\\b", kBackslashShown},
        Shown{"C0", "tab\there\n\x1b[2J", "tab\\x09here\\x0a\\x1b[2J"},
        Shown{"Nul", std::string("a\0b", 3), "a\\x00b"},
        Shown{"Del", "a\x7f", "a\\x7f"},
        // The C1 controls written in UTF-8: CSI, OSC and ST, the first and the last.
        Shown{"C1InUtf8", "a\xc2\x9b" "2Jb\xc2\x9d" "0;x\xc2\x9c", "a\\xc2\\x9b2Jb\\xc2\\x9d0;x\\xc2\\x9c"},
        Shown{"C1InUtf8Bounds", "\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        // A raw C1 byte, in a name that is not UTF-8, and after a sequence cut short.
        Shown{"C1Raw", "x\x9b" "2J\x9d", "x\\x9b2J\\x9d"},
        Shown{"C1RawAfterACutSequence", "\xe6\x9b" "A", "\xe6\\x9b" "A"},
        Shown{"C1RawAtTheEnd", "\xc2", "\xc2"},
        Shown{"C1RawAfterLatin1", "caf\xe9\x9b", "caf\xe9\\x9b"},
        // A surrogate and an overlong form are not UTF-8: their C1 bytes are escaped.
        Shown{"Surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
        Shown{"Overlong", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
        // UTF-8 text stays, also where its later bytes lie from 0x80 to 0x9F.
        Shown{"Utf8Text", "caf\xc3\xa9 \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x94\xa7",
              "caf\xc3\xa9 \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x94\xa7"},
        // Latin-1 letters that are no UTF-8 are passed on as they are.
        Shown{"Latin1", "caf\xe9 \xfc", "caf\xe9 \xfc"}),
    [](const ::testing::TestParamInfo<Shown>& tc) { return std::string(tc.param.name); });

// The names below hold raw bytes that are no UTF-8, which a Windows name
// cannot, and the progress line needs a POSIX terminal.
#ifndef _WIN32
using test_support::ProcessResult;
using test_support::TempDir;
using test_support::WriteLines;
using Lines = std::vector<std::string>;

// Runs trelvane-cli with its standard error on a terminal, as a user at a
// shell sees it; `out` gets nothing, `err` everything the terminal was sent.
ProcessResult RunOnTerminal(const Lines& args) {
  ProcessResult result;
  int terminal = -1;
  int device = -1;
  if (::openpty(&terminal, &device, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no terminal: " << errno;
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, device, 2);
  posix_spawn_file_actions_addclose(&actions, terminal);
  Lines all{TRELVANE_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TRELVANE_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(device);
  if (spawned != 0) {
    ::close(terminal);
    ADD_FAILURE() << "cannot start " << TRELVANE_CLI;
    return result;
  }
  // Read until the program's end closes the terminal's other side.
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      result.err.append(buffer, static_cast<std::size_t>(got));
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  ::close(terminal);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

bool HoldsAC1Byte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0x9F;
  });
}

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A name and a block holding the C1 controls CSI, OSC and ST, in UTF-8 and as
// raw bytes: the terminal gets them as text, in the progress line, in a
// warning and in a failure.
class C1ControlsOnTheCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteLines(dir / "fanuc.h", {"G43 Z H01", "M03 S"});
    WriteLines(dir / "fanuc.f", {"M30"});
    // The tool-length rule misfires on the first block: a warning that shows it.
    WriteLines(dir / kName, {"G0 G90 Z50.\xc2\x9d" "0;x\xc2\x9c", "S1000 M3", "G1 X1.", "G1 X2."});
    std::filesystem::create_directory(dir / kFolder);  // a program that is a folder: a failure
  }
  Lines Args() const {
    return {"convert", "-f", "fanuc", "-t", dir.path().string(), "-o", dir.path().string(),
            (dir / kName).string(), (dir / kFolder).string()};
  }

  const std::string kName = "c1 \xc2\x9b" "2J \x9b" "0m.tap";
  const std::string kShownName = "c1 \\xc2\\x9b2J \\x9b0m.tap";
  const std::string kFolder = "dir \xc2\x9b.tap";
  TempDir dir;
};

TEST_F(C1ControlsOnTheCommandLine, WarningsAndFailuresShowThemEscaped) {
  const ProcessResult run = test_support::RunProgram(TRELVANE_CLI, Args());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(HoldsAC1Byte(run.err)) << run.err;
  EXPECT_TRUE(Mentions(run.err, kShownName + ":1: warning: tool-length line")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "Z50.\\xc2\\x9d0;x\\xc2\\x9c")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "trelvane-cli: dir \\xc2\\x9b.tap: ")) << run.err;
}

TEST_F(C1ControlsOnTheCommandLine, TheProgressLineShowsThemEscaped) {
  const ProcessResult run = RunOnTerminal(Args());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(HoldsAC1Byte(run.err)) << run.err;
  EXPECT_TRUE(Mentions(run.err, "\r\x1b[K" + kShownName + "  ")) << "no progress line: " << run.err;
}

#endif

}  // namespace
}  // namespace trelvane

// Modify's replacement phase is all or nothing: when a later program cannot
// be replaced, or changed since it was read (a conversion wrote it), the
// programs replaced before it get their very files back, and a program that
// changed keeps what it now holds. The phase waits for another command's
// lock on the folder.

#ifdef _WIN32
#include "files/platform.h"
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/open_file.h"
#include "maintenance/modify_outputs.h"
#include "tests/support/event_window.h"
#include "tests/support/flock_switch.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::CrLf;
using test_support::EventWindow;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // name and bytes

const ModifySettings kFeed800{"800", 0};
const std::string kProgram = CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F100", "M30"});
const std::string kProgramFeed800 = CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F800", "M30"});
const std::string kConverted = CrLf({"( CONVERTED AGAIN )", "X10. Y20. F250", "M30"});
constexpr const char* kGone = "<gone>";
constexpr const char* kFolder = "<folder>";

Files ReadFiles(const fs::path& folder) {
  Files files;
  for (const std::string& name : FileNames(folder)) {
    files[name] = fs::is_directory(folder / name) ? kFolder : ReadBytes(folder / name);
  }
  return files;
}

#ifdef _WIN32
std::uint64_t Inode(const fs::path& path) {
  platform::FileState st;
  return platform::StateOfPath(path, platform::Links::kDoNotFollow, st) ? st.inode : 0;
}
#else
ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
#endif

// Writes `bytes` to `path` as a conversion does: a new file renamed over it.
void Reconvert(const fs::path& path, const std::string& bytes) {
  WriteBytes(path.string() + ".new", bytes);
  fs::rename(path.string() + ".new", path);
}

// What happens, while the window's events run after the first replace, that
// makes a later program's replace fail or forbidden.
struct LaterFailureCase {
  const char* name;
  Names chosen;
  std::function<void(const fs::path& dir)> meanwhile;
  const char* failed;       // the program the command fails on
  const char* reasonPart;
  Files afterwards;         // files that then differ from kProgram (kGone: absent)
};

void PrintTo(const LaterFailureCase& c, std::ostream* os) { *os << c.name; }

class LaterFailure : public ::testing::TestWithParam<LaterFailureCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteBytes(dir / name, kProgram);
    for (const std::string& name : GetParam().chosen) {
      if (!fs::exists(dir / name)) WriteBytes(dir / name, kProgram);
    }
  }
  TempDir dir;
};

TEST_P(LaterFailure, PutsBackWhatWasReplacedAndChangesNoProgram) {
  const LaterFailureCase& c = GetParam();
  std::map<std::string, std::uint64_t> inodes;  // ino_t is 16 bits with mingw
  for (const std::string& name : FileNames(dir.path())) inodes[name] = Inode(dir / name);
  Files expected = ReadFiles(dir.path());
  for (const auto& [name, bytes] : c.afterwards) {
    if (bytes == kGone) {
      expected.erase(name);
    } else {
      expected[name] = bytes;
    }
  }
  int events = 0;
  EventWindow window([&] {
    if (++events == 1) c.meanwhile(dir.path());
  }, EventWindow::When::kBarHidden);

  ModifyResult result = ModifyOutputs(dir.path(), c.chosen, kFeed800, window);

  // One event after each replace that succeeded, none after the failure.
  const auto failedAt = std::find(c.chosen.begin(), c.chosen.end(), c.failed) - c.chosen.begin();
  EXPECT_EQ(events, failedAt) << "the command went on after the failure";
  EXPECT_TRUE(result.modified.empty());
  ASSERT_EQ(result.failures.size(), 1u) << ModifyMessage(result);
  EXPECT_EQ(result.failures[0].entryName, c.failed);
  EXPECT_NE(result.failures[0].reason.find(c.reasonPart), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(ModifyMessage(result).rfind("No program was changed:", 0), 0u) << ModifyMessage(result);
  EXPECT_EQ(ReadFiles(dir.path()), expected) << "no .tmp and no hidden file may be left";
  // The first program was replaced, then put back: the very file it was.
  EXPECT_EQ(Inode(dir / c.chosen[0]), inodes[c.chosen[0]]);
}

const std::vector<LaterFailureCase> kLaterFailureCases = {
        LaterFailureCase{"LaterRenameFails", {"A.ncd", "B.ncd", "C.ncd"},
                         [](const fs::path& dir) { fs::remove(dir / "C.tmp"); }, "C.ncd",
                         "No such file", {}},
        LaterFailureCase{"LaterRenameFailsAfterACapitalExtension", {"PART.NCD", "B.ncd", "C.ncd"},
                         [](const fs::path& dir) { fs::remove(dir / "C.tmp"); }, "C.ncd",
                         "No such file", {}},
        LaterFailureCase{"LaterProgramReconverted", {"A.ncd", "B.ncd", "C.ncd"},
                         [](const fs::path& dir) { Reconvert(dir / "C.ncd", kConverted); }, "C.ncd",
                         "changed while it was being modified (another file took its name",
                         {{"C.ncd", kConverted}}},
        LaterFailureCase{"LaterProgramWrittenTo", {"A.ncd", "B.ncd", "C.ncd"},
                         [](const fs::path& dir) { WriteBytes(dir / "C.ncd", kConverted); }, "C.ncd",
                         "changed while it was being modified (it was written to)", {{"C.ncd", kConverted}}},
        LaterFailureCase{"LaterProgramRemoved", {"A.ncd", "B.ncd", "C.ncd"},
                         [](const fs::path& dir) { fs::remove(dir / "C.ncd"); }, "C.ncd",
                         "changed while it was being modified (it was removed", {{"C.ncd", kGone}}}
#ifndef _WIN32  // PART.NCD and PART.ncd are one name on Windows
        ,
        // A conversion writes PART.ncd while PART.NCD is being modified into that name.
        LaterFailureCase{"NewNameTakenMeanwhile", {"A.ncd", "PART.NCD"},
                         [](const fs::path& dir) { Reconvert(dir / "PART.ncd", kConverted); }, "PART.NCD",
                         "(PART.ncd appeared beside it", {{"PART.ncd", kConverted}}},
        LaterFailureCase{"FolderPutInTheWayOfTheNewName", {"A.ncd", "PART.NCD"},
                         [](const fs::path& dir) { fs::create_directory(dir / "PART.ncd"); }, "PART.NCD",
                         "(PART.ncd appeared beside it", {{"PART.ncd", kFolder}}}
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Replace, LaterFailure, ::testing::ValuesIn(kLaterFailureCases),
    [](const ::testing::TestParamInfo<LaterFailureCase>& tc) { return std::string(tc.param.name); });

// Runs Modify on A.ncd and B.ncd while the test holds the folder's lock, as
// a conversion holds it while it replaces a program; once both rewrites are
// finished, `whileLocked` runs, then the lock is let go.
ModifyResult ModifyWhileLocked(const fs::path& dir, const std::function<void()>& whileLocked,
                               const CancelToken& cancel = CancelToken::Never()) {
  std::optional<FolderLock> conversion;
  conversion.emplace(dir);
  ModifyResult result;
  std::thread modify([&] { result = ModifyOutputs(dir, {"A.ncd", "B.ncd"}, kFeed800, NoWindow(), cancel); });
  for (int waited = 0; waited < 1000 && !(fs::exists(dir / "A.tmp") && fs::exists(dir / "B.tmp")); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to be at the lock, or past it wrongly
  whileLocked();
  conversion.reset();
  modify.join();
  return result;
}

TEST(ModifyReplace, WaitsWhileAnotherCommandHoldsTheFolder) {
  TempDir dir;
  WriteBytes(dir / "A.ncd", kProgram);
  WriteBytes(dir / "B.ncd", kProgram);

  ModifyResult result = ModifyWhileLocked(dir.path(), [&] {
    EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram) << "replaced while another command held the folder";
  });

  EXPECT_TRUE(result.ok()) << ModifyMessage(result);
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgramFeed800);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd"}));
}

TEST(ModifyReplace, AProgramReconvertedAfterItWasReadKeepsTheConversion) {
  // The fault this guards against: Modify's rename put the modified old
  // program back over the new conversion, and both commands said success.
  TempDir dir;
  WriteBytes(dir / "A.ncd", kProgram);
  WriteBytes(dir / "B.ncd", kProgram);

  ModifyResult result = ModifyWhileLocked(dir.path(), [&] { Reconvert(dir / "A.ncd", kConverted); });

  EXPECT_TRUE(result.modified.empty());
  ASSERT_EQ(result.failures.size(), 1u) << ModifyMessage(result);
  EXPECT_EQ(result.failures[0].entryName, "A.ncd");
  EXPECT_NE(result.failures[0].reason.find("changed while it was being modified"), std::string::npos)
      << result.failures[0].reason;
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kConverted);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgram);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd"}));
}

TEST(ModifyReplace, AStopWhileWaitingForTheFolderChangesNoProgram) {
  TempDir dir;
  WriteBytes(dir / "A.ncd", kProgram);
  WriteBytes(dir / "B.ncd", kProgram);
  CancelToken stop;

  ModifyResult result = ModifyWhileLocked(dir.path(), [&] { stop.Request(); }, stop);

  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.modified.empty());
  EXPECT_EQ(ModifyMessage(result), "Modify was interrupted. No program was changed.");
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgram);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgram);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd"})) << "no .tmp may be left";
}

// A folder on a share without locks: Modify warns and replaces, or, refusing
// to go on without the lock, changes no program.
#ifndef _WIN32  // flock fails only through the POSIX test shim; folder_lock_test has Windows' own case
struct UnlockedFolderCase {
  const char* name;
  LockPolicy policy;
  bool replaced;
  const char* message;  // ModifyMessage, with DIR for the folder
};

void PrintTo(const UnlockedFolderCase& c, std::ostream* os) { *os << c.name; }

class FolderWithoutLocks : public ::testing::TestWithParam<UnlockedFolderCase> {};

TEST_P(FolderWithoutLocks, IsSaidInTheClosingMessage) {
  const UnlockedFolderCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir / "A.ncd", kProgram);
  WriteBytes(dir / "B.ncd", kProgram);
  const test_support::FlockFailure share(ENOLCK);

  ModifyResult result = ModifyPrograms({{dir.path(), "A.ncd"}, {dir.path(), "B.ncd"}}, kFeed800, NoWindow(),
                                       CancelToken::Never(), FindingPolicy::kReport, c.policy);

  std::string message = c.message;
  for (std::size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, dir.path().string());
  EXPECT_EQ(ModifyMessage(result), message);
  const std::string expected = c.replaced ? kProgramFeed800 : kProgram;
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), expected);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), expected);
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.ncd", "B.ncd"})) << "no .tmp may be left";
}

INSTANTIATE_TEST_SUITE_P(
    Lock, FolderWithoutLocks,
    ::testing::Values(
        UnlockedFolderCase{"GoesOnWithAWarning", LockPolicy::kGoOnWithWarning, true,
                           "Successfully Modify\n\nWarning: the folder \"DIR\" could not be locked (No locks "
                           "available); its programs were replaced without the lock, so a Convert or Modify writing "
                           "there at the same time may have lost its work or this one's"},
        UnlockedFolderCase{"Refused", LockPolicy::kRefuse, false,
                           "No program was changed:\nA.ncd: the folder \"DIR\" could not be locked (No locks "
                           "available), and without the lock a Convert or Modify writing there at the same time "
                           "could interleave with this one"}),
    [](const ::testing::TestParamInfo<UnlockedFolderCase>& tc) { return std::string(tc.param.name); });
#endif

}  // namespace
}  // namespace trelvane

// The lock two commands on one output folder share: held when the folder is
// free, waited for while another holds it, given up at once on a stop, and
// reported, not waited for, where the folder cannot be locked at all.

#include "files/open_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/flock_switch.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::FlockFailure;
using test_support::WriteBytes;
using test_support::TempDir;

TEST(FolderLock, HoldsAFreeFolder) {
  TempDir dir;
  const FolderLock lock(dir.path());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.unlocked().reason, "");
}

TEST(FolderLock, AStopEndsTheWaitAndHoldsNothing) {
  TempDir dir;
  std::optional<FolderLock> other(std::in_place, dir.path());
  CancelToken stop;
  std::thread waiting([&] { EXPECT_THROW(FolderLock(dir.path(), stop), Cancelled); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it start waiting
  stop.Request();
  waiting.join();  // without the stop this would wait as long as `other` holds
  other.reset();
  const FolderLock after(dir.path());
  EXPECT_TRUE(after.held()) << "the stopped wait left the folder locked";
}

TEST(FolderLock, AStopRaisedBeforeHoldsNothing) {
  TempDir dir;
  CancelToken stop;
  stop.Request();
  EXPECT_THROW(FolderLock(dir.path(), stop), Cancelled);
  const FolderLock after(dir.path());
  EXPECT_TRUE(after.held());
}

#ifdef _WIN32
// Windows locks a small file under %ProgramData%, or under the temporary
// folder when that cannot be made. With neither to be had, the folder is
// reported as one that cannot be locked.
class LockPlacesGone {
 public:
  explicit LockPlacesGone(const std::filesystem::path& blocker) {
    WriteBytes(blocker, "a file where the lock folders would go");
    for (const char* name : {"ProgramData", "TMP", "TEMP"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value == nullptr ? std::optional<std::string>() : std::string(value));
      _putenv_s(name, (blocker / "locks").string().c_str());
    }
  }
  ~LockPlacesGone() {
    for (const auto& [name, value] : saved_) _putenv_s(name.c_str(), value ? value->c_str() : "");
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(FolderLock, WithNowhereToKeepTheLockIsReportedNotWaitedFor) {
  TempDir dir;
  TempDir elsewhere;
  const LockPlacesGone gone(elsewhere / "blocker");
  const FolderLock lock(dir.path());
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.unlocked().folder, dir.path());
  EXPECT_NE(lock.unlocked().reason, "");
}
#else
class FolderThatCannotBeLocked : public ::testing::TestWithParam<int> {};

TEST_P(FolderThatCannotBeLocked, IsReportedWithTheSystemsReasonNotWaitedFor) {
  TempDir dir;
  const FlockFailure share(GetParam());
  const FolderLock lock(dir.path());
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.unlocked().folder, dir.path());
  EXPECT_EQ(lock.unlocked().reason, std::strerror(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Flock, FolderThatCannotBeLocked, ::testing::Values(ENOLCK, EOPNOTSUPP, EINVAL));
#endif

TEST(UnlockedFolder, IsWarnedOfOncePerFolder) {
  std::vector<UnlockedFolder> folders;
  NoteUnlockedFolder(folders, {"out", "No locks available"});
  NoteUnlockedFolder(folders, {"other", "No locks available"});
  NoteUnlockedFolder(folders, {"out", "No locks available"});
  ASSERT_EQ(folders.size(), 2u);
  std::string message = "Successfully Modify";
  AppendUnlockedFolderWarnings(message, folders);
  EXPECT_EQ(message,
            "Successfully Modify\n\nWarning: the folder \"out\" could not be locked (No locks available); its "
            "programs were replaced without the lock, so a Convert or Modify writing there at the same time may "
            "have lost its work or this one's\n\nWarning: the folder \"other\" could not be locked (No locks "
            "available); its programs were replaced without the lock, so a Convert or Modify writing there at "
            "the same time may have lost its work or this one's");
}

}  // namespace
}  // namespace trelvane

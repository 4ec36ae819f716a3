// The contract of the platform calls that the rest of the file layer builds
// on: which file a path is, what may never be replaced or followed, reading
// at an offset, and the messages a user sees when a file is refused.

#include "files/platform.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>  // mkfifo: the tests make a FIFO to be refused
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// The message of the FileError that `call` throws, or a note that it threw none.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FileError& error) {
    return error.what();
  }
  return "(no error)";
}

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

TEST(PlatformOpenForReading, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  TempDir dir;
  fs::create_directory(dir / "folder.tap");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo.tap").c_str(), 0600), 0);
  fs::create_directory_symlink(dir / "folder.tap", dir / "link-to-folder.tap");
#endif
  struct Case {
    fs::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir / "missing.tap", "No such file or directory"},
      {dir / "folder.tap", "it is a folder, not a file"},
#ifdef _WIN32
      // Devices: no FIFOs here, and a link needs a privilege.
      {"NUL", "it is not a regular file"},
#else
      {dir / "link-to-folder.tap", "it is a folder, not a file"},
      // A FIFO without a writer would hold a blocking open forever.
      {dir / "fifo.tap", "it is not a regular file"},
      {"/dev/null", "it is not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { platform::OpenForReading(c.path); }), "cannot open " + Quoted(c.path) + ": " + c.reason);
  }
}

TEST(PlatformFileState, APathAndItsOpenFileAgreeOnWhichFileItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a symbolic link (a privilege on Windows) and POSIX rights";
#endif
  TempDir dir;
  const fs::path file = dir / "PART.tap";
  WriteBytes(file, "G1 X1.\r\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_hard_link(file, dir / "second.tap");
  fs::create_symlink(file, dir / "link.tap");
  WriteBytes(dir / "other.tap", "G1 X2.\r\n");

  platform::FileState opened;
  const platform::NativeFile open = platform::OpenForReading(file, &opened);
  platform::FileState now;
  ASSERT_TRUE(platform::StateOf(open, now));
  EXPECT_TRUE(now.Unchanged(opened));
  EXPECT_EQ(opened.kind, platform::FileKind::kRegular);
  EXPECT_EQ(opened.size, 8u);
  EXPECT_EQ(opened.rights, 0640u);
  EXPECT_EQ(opened.links, 2u);

  struct Case {
    fs::path path;
    platform::Links links;
    bool same;
    platform::FileKind kind;
  };
  const std::vector<Case> cases = {
      {file, platform::Links::kFollow, true, platform::FileKind::kRegular},
      {dir.path() / "." / "PART.tap", platform::Links::kDoNotFollow, true, platform::FileKind::kRegular},
      {dir / "second.tap", platform::Links::kDoNotFollow, true, platform::FileKind::kRegular},
      {dir / "link.tap", platform::Links::kFollow, true, platform::FileKind::kRegular},
      {dir / "link.tap", platform::Links::kDoNotFollow, false, platform::FileKind::kLink},
      {dir / "other.tap", platform::Links::kFollow, false, platform::FileKind::kRegular},
      {dir.path(), platform::Links::kFollow, false, platform::FileKind::kFolder},
  };
  for (const Case& c : cases) {
    platform::FileState state;
    ASSERT_TRUE(platform::StateOfPath(c.path, c.links, state)) << c.path;
    EXPECT_EQ(state.SameFileAs(opened), c.same) << c.path;
    EXPECT_EQ(state.kind, c.kind) << c.path;
    if (c.same) {
      EXPECT_TRUE(state.Unchanged(opened)) << c.path;
    }
  }

  std::string reason;
  platform::FileState missing;
  EXPECT_FALSE(platform::StateOfPath(dir / "missing.tap", platform::Links::kFollow, missing, &reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(PlatformFileState, AWriteIsSeenEvenWhenTheSizeStaysTheSame) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem::last_write_time of mingw's C++ library sets whole seconds only";
#endif
  // An editor saving over the program in place: same size, a later time,
  // within the same second or a whole second later to the nanosecond.
  struct Case {
    const char* name;
    std::chrono::nanoseconds later;
  };
  const std::vector<Case> cases = {
      {"half a second later", std::chrono::milliseconds(500)},
      {"a whole second later", std::chrono::seconds(1)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir / "PART.tap";
    WriteBytes(file, "G1 X1.\r\n");
    const fs::file_time_type before =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)) - std::chrono::seconds(10) +
        std::chrono::milliseconds(100);
    fs::last_write_time(file, before);
    platform::FileState opened;
    const platform::NativeFile open = platform::OpenForReading(file, &opened);

    WriteBytes(file, "G1 X9.\r\n");
    fs::last_write_time(file, before + c.later);
    platform::FileState now;
    ASSERT_TRUE(platform::StateOf(open, now));
    EXPECT_TRUE(now.SameFileAs(opened)) << c.name;
    EXPECT_EQ(now.size, opened.size) << c.name;
    EXPECT_EQ(now.modified - opened.modified, c.later.count()) << c.name;
    EXPECT_FALSE(now.Unchanged(opened)) << c.name;
  }
}

TEST(PlatformReadAt, ReadsAtAnyOffsetWithNoSharedPosition) {
  TempDir dir;
  WriteBytes(dir / "digits.tap", "0123456789");
  const platform::NativeFile file = platform::OpenForReading(dir / "digits.tap");
  struct Case {
    std::uint64_t offset;
    std::size_t bytes;
    std::string expected;
  };
  // Out of order on purpose: no read moves where the next one starts.
  const std::vector<Case> cases = {
      {6, 10, "6789"}, {0, 4, "0123"}, {3, 3, "345"}, {10, 4, ""}, {100, 4, ""}, {0, 10, "0123456789"},
  };
  for (const Case& c : cases) {
    std::string into(c.bytes, '\0');
    const std::size_t got = platform::ReadAt(file, into.data(), c.bytes, c.offset, dir / "digits.tap");
    EXPECT_EQ(into.substr(0, got), c.expected) << "at " << c.offset;
  }
}

// What may already bear a name that is to be made new: none of it is ever
// replaced, emptied or followed.
struct TakenName {
  const char* name;
  std::function<void(const fs::path& at)> make;
};

const std::vector<TakenName>& TakenNames() {
  static const std::vector<TakenName> names = {
      {"a file", [](const fs::path& at) { WriteBytes(at, "kept\r\n"); }},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
#ifndef _WIN32  // a symbolic link needs a privilege on Windows
      {"a link to nothing", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "nowhere", at); }},
      {"a link to a file",
       [](const fs::path& at) {
         WriteBytes(at.parent_path() / "pointed.ncd", "kept\r\n");
         fs::create_symlink(at.parent_path() / "pointed.ncd", at);
       }},
#endif
  };
  return names;
}

// The name as `make` left it, to compare before and after.
std::string Snapshot(const fs::path& at) {
  const fs::file_status link = fs::symlink_status(at);
  if (fs::is_symlink(link)) {
    const fs::path to = fs::read_symlink(at);
    return "link to " + to.string() + (fs::exists(to) ? " holding " + ReadBytes(to) : " (nothing there)");
  }
  if (fs::is_directory(link)) return "folder of " + std::to_string(std::distance(fs::directory_iterator(at), fs::directory_iterator()));
  return "file holding " + ReadBytes(at);
}

TEST(PlatformCreateNew, NeverTakesOrFollowsANameInUse) {
  for (const TakenName& taken : TakenNames()) {
    TempDir dir;
    const fs::path at = dir / "PART.ncd";
    taken.make(at);
    const std::string before = Snapshot(at);
    try {
      platform::CreateNew(at, 0600);
      ADD_FAILURE() << "created over " << taken.name;
    } catch (const platform::NameTaken& error) {
      EXPECT_EQ(std::string(error.what()), "cannot create " + Quoted(at) + ": File exists") << taken.name;
    }
    EXPECT_EQ(Snapshot(at), before) << taken.name;
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << taken.name;
  }

  TempDir dir;
  platform::NativeFile made = platform::CreateNew(dir / "NEW.ncd", 0600);
  platform::WriteAll(made, "G1\r\n", 4, dir / "NEW.ncd");
  platform::FlushToDisk(made, dir / "NEW.ncd");
  platform::Close(made, dir / "NEW.ncd");
  EXPECT_FALSE(made.IsOpen());
  EXPECT_EQ(ReadBytes(dir / "NEW.ncd"), "G1\r\n");
  platform::FileState state;
  ASSERT_TRUE(platform::StateOfPath(dir / "NEW.ncd", platform::Links::kDoNotFollow, state));
#ifdef _WIN32
  EXPECT_EQ(state.rights, 0666u);  // no POSIX rights: writable, not read-only
#else
  EXPECT_EQ(state.rights, 0600u);
#endif
}

TEST(PlatformRenameWithoutReplacing, LeavesATakenNameAndTheFileAlone) {
  for (const TakenName& taken : TakenNames()) {
    TempDir dir;
    const fs::path from = dir / "PART.tmp";
    const fs::path to = dir / "PART.ncd";
    WriteBytes(from, "new\r\n");
    taken.make(to);
    const std::string before = Snapshot(to);
    EXPECT_EQ(MessageOf([&] { platform::RenameWithoutReplacing(from, to); }),
              "cannot create " + Quoted(to) + ": File exists")
        << taken.name;
    EXPECT_EQ(Snapshot(to), before) << taken.name;
    EXPECT_EQ(ReadBytes(from), "new\r\n") << taken.name;
  }

  TempDir dir;
  WriteBytes(dir / "PART.NCD", "new\r\n");
  platform::FileState moved;
  ASSERT_TRUE(platform::StateOfPath(dir / "PART.NCD", platform::Links::kDoNotFollow, moved));
  platform::RenameWithoutReplacing(dir / "PART.NCD", dir / "PART.ncd");
  platform::FileState arrived;
  ASSERT_TRUE(platform::StateOfPath(dir / "PART.ncd", platform::Links::kDoNotFollow, arrived));
  EXPECT_TRUE(arrived.SameFileAs(moved));
#ifndef _WIN32  // one name in any letter case there: PART.NCD still finds the file
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "PART.NCD")));
#endif
}

TEST(PlatformKeepSecondName, GivesTheSameFileASecondNameButNeverATakenOne) {
  for (const TakenName& taken : TakenNames()) {
    TempDir dir;
    const fs::path file = dir / "PART.ncd";
    const fs::path second = dir / ".second.part";
    WriteBytes(file, "old\r\n");
    taken.make(second);
    const std::string before = Snapshot(second);
    EXPECT_THROW(platform::KeepSecondName(file, second), platform::NameTaken) << taken.name;
    EXPECT_EQ(Snapshot(second), before) << taken.name;
  }

  TempDir dir;
  WriteBytes(dir / "PART.ncd", "old\r\n");
  platform::KeepSecondName(dir / "PART.ncd", dir / ".second.part");
  // A rename over the program leaves its old bytes under the second name.
  WriteBytes(dir / "PART.tmp", "new\r\n");
  platform::ReplaceFile(dir / "PART.tmp", dir / "PART.ncd");
  EXPECT_EQ(ReadBytes(dir / "PART.ncd"), "new\r\n");
  EXPECT_EQ(ReadBytes(dir / ".second.part"), "old\r\n");
}

TEST(PlatformOwnerText, ShowsANameWithItsNumberOrTheNumberAlone) {
  // Number 0 is root's on every POSIX system this builds for; the other is
  // no one's.
#ifdef _WIN32
  EXPECT_EQ(platform::UserText(0), "0");  // no numeric owners, so no names for them
#else
  EXPECT_EQ(platform::UserText(0), "root (0)");
#endif
  EXPECT_EQ(platform::UserText(3999999999u), "3999999999");
  EXPECT_EQ(platform::GroupText(3999999999u), "3999999999");
}

}  // namespace
}  // namespace trelvane

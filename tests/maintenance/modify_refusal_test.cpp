// Programs Modify must not rewrite although it could read them: a symbolic
// link, a program with other hard links (the rewrite is a new file, so the
// other names would keep the old feed) and a read-only program. Each is
// refused by name before anything is written. And what a rewrite keeps of
// the program: its rights, owner and group.

#ifdef _WIN32
#include "files/platform.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/part_names.h"
#include "maintenance/modify_outputs.h"
#include "tests/support/test_files.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test_support::CrLf;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// Spindle 0 leaves the spindle rule off, so only the F line changes.
const ModifySettings kFeed800{"800", 0};
const std::string kProgram = CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F100", "M30"});
// "X10. Y20. F100" loses " F100" and gains " F800"; the other two lines have no F.
const std::string kProgramFeed800 = CrLf({"G0 X0 Y0 S1000 M3", "X10. Y20. F800", "M30"});

// Every file under `folder` with its identity, rights, modification time
// and bytes: a refusal must leave all of it as it was.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keyed by path relative to the folder, so files in subfolders such as library/ are compared
  // too.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
#ifdef _WIN32
    platform::FileState st;
    // Links are not followed, so a link's own entry is recorded and not the file it points to.
    platform::StateOfPath(entry.path(), platform::Links::kDoNotFollow, st);
    std::string state = std::to_string(st.inode) + " " + std::to_string(st.rights) + " " +
                        std::to_string(st.modified);
    if (st.kind == platform::FileKind::kRegular) state += " " + ReadBytes(entry.path());
#else
    // lstat records the link itself, not its target; the mtime carries nanoseconds, so even a
    // rewrite within the same second shows as a change.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Bytes only for regular files; a link or folder is compared by identity, mode and time alone.
    if (S_ISREG(st.st_mode)) state += " " + ReadBytes(entry.path());
#endif
    // A value that changes in any of inode, rights, time or bytes breaks equality with the earlier
    // snapshot.
    files[fs::relative(entry.path(), folder).string()] = state;
  }
  return files;
}

class ModifyRefusesTest : public ::testing::Test {
 protected:
  // library/shared.ncd is the target the link cases point at and the folder where the extra hard
  // links are placed.
  void SetUp() override {
    for (const char* name : {"A.ncd", "B.ncd", "C.ncd"}) WriteBytes(dir / name, kProgram);
    fs::create_directory(dir / "library");
    WriteBytes(dir / "library" / "shared.ncd", kProgram);
  }
  TempDir dir;
};

struct KeptApartCase {
  const char* name;
  // Runs before the snapshot, so whatever it makes is part of the state that must survive.
  std::function<void(const fs::path& dir)> arrange;  // makes B.ncd a program to refuse
  // Each text must appear in the one failure's reason.
  std::vector<std::string> reasonParts;
};

void PrintTo(const KeptApartCase& c, std::ostream* os) { *os << c.name; }

class KeptApart : public ModifyRefusesTest, public ::testing::WithParamInterface<KeptApartCase> {};

TEST_P(KeptApart, IsRefusedByNameAndNothingIsWritten) {
  GetParam().arrange(dir.path());
  const auto before = Snapshot(dir.path());

  // A and C are fine, yet a refusal of B means none of the three is rewritten.
  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd", "C.ncd"}, kFeed800);

  EXPECT_TRUE(result.modified.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].entryName, "B.ncd");
  for (const std::string& part : GetParam().reasonParts) {
    EXPECT_NE(result.failures[0].reason.find(part), std::string::npos) << result.failures[0].reason;
  }
  // The refusal reason follows the entry name and starts with "it ".
  EXPECT_NE(ModifyMessage(result).find("No program was changed:\nB.ncd: it "), std::string::npos)
      << ModifyMessage(result);
  // The whole tree must match, library included, so a link target or other hard link must be
  // unchanged too.
  EXPECT_EQ(Snapshot(dir.path()), before);
}

const std::vector<KeptApartCase> kKeptApartCases = {
#ifndef _WIN32  // a symbolic link needs a privilege on Windows
        KeptApartCase{"SymbolicLink",
                      [](const fs::path& dir) {
                        fs::remove(dir / "B.ncd");
                        // The link is relative to the folder holding B.ncd, and the reason must
                        // quote that target text.
                        fs::create_symlink("library/shared.ncd", dir / "B.ncd");
                      },
                      {"symbolic link to \"library/shared.ncd\"", "the file it points to would keep"}},
        KeptApartCase{"LinkToNothing",
                      [](const fs::path& dir) {
                        fs::remove(dir / "B.ncd");
                        // The target does not exist, yet the entry is still refused as a symbolic
                        // link.
                        fs::create_symlink("library/gone.ncd", dir / "B.ncd");
                      },
                      {"symbolic link"}},
#endif
        KeptApartCase{"HardLinkInAnotherFolder",
                      [](const fs::path& dir) { fs::create_hard_link(dir / "B.ncd", dir / "library" / "B.ncd"); },
                      {"1 other name (hard links)", "would keep the old feed"}},
        KeptApartCase{"TwoMoreHardLinks",
                      [](const fs::path& dir) {
                        fs::create_hard_link(dir / "B.ncd", dir / "library" / "B.ncd");
                        // Two extra names for the same file: the reason counts them as 2.
                        fs::create_hard_link(dir / "B.ncd", dir / "library" / "B2.ncd");
                      },
                      {"2 other names"}},
        // An interrupted Modify keeps the old program under a hidden second name.
        KeptApartCase{"LeftBehindByAnInterruptedModify",
                      [](const fs::path& dir) {
                        // A hard link under the part-name pattern is reported as a leftover copy,
                        // which the reason names and tells the user to delete.
                        fs::create_hard_link(dir / "B.ncd", dir / (PartNamePrefix("B.ncd") + "0123abcd.part"));
                      },
                      {"1 other name", PartNamePrefix("B.ncd") + "0123abcd.part\" is a copy an interrupted Modify",
                       "delete it"}},
        KeptApartCase{"ReadOnly", [](const fs::path& dir) { fs::permissions(dir / "B.ncd", fs::perms(0444)); },
                      {"read-only (mode 0444)"}}
#ifndef _WIN32  // Windows has one read-only flag, no rights per owner, group and others
        ,
        // Only the owner's right counts, whoever runs the command (root may write anything).
        KeptApartCase{"ReadOnlyForItsOwner",
                      [](const fs::path& dir) { fs::permissions(dir / "B.ncd", fs::perms(0466)); },
                      {"read-only (mode 0466)"}}
#endif
};

INSTANTIATE_TEST_SUITE_P(
    BeforeWriting, KeptApart, ::testing::ValuesIn(kKeptApartCases),
    [](const ::testing::TestParamInfo<KeptApartCase>& tc) { return std::string(tc.param.name); });

// Three different kinds of refusal in one run, all named in a single message.
TEST_F(ModifyRefusesTest, NamesEveryRefusedProgramAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a symbolic link (a privilege on Windows) and POSIX rights";
#endif
  fs::remove(dir / "A.ncd");
  fs::create_symlink("library/shared.ncd", dir / "A.ncd");
  fs::create_hard_link(dir / "B.ncd", dir / "library" / "B.ncd");
  // Owner read-only, so C is refused for its rights.
  fs::permissions(dir / "C.ncd", fs::perms(0400));
  // D is fine and must neither be named nor rewritten.
  WriteBytes(dir / "D.ncd", kProgram);
  const auto before = Snapshot(dir.path());

  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd", "C.ncd", "D.ncd"}, kFeed800);

  const std::string message = ModifyMessage(result);
  // One failure per refused program; D adds none.
  EXPECT_EQ(result.failures.size(), 3u) << message;
  EXPECT_NE(message.find("A.ncd: it is a symbolic link"), std::string::npos) << message;
  EXPECT_NE(message.find("B.ncd: it has 1 other name"), std::string::npos) << message;
  EXPECT_NE(message.find("C.ncd: it is read-only"), std::string::npos) << message;
  EXPECT_EQ(message.find("D.ncd"), std::string::npos) << message;
  EXPECT_EQ(Snapshot(dir.path()), before) << "D.ncd must not be rewritten either";
}

TEST_F(ModifyRefusesTest, TheRewriteKeepsRightsOwnerAndGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no numeric owner, group or POSIX rights";
#else
  // chown to another owner needs root; without root the test is skipped rather than failed.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  // A and B get different owners and modes, so carrying over the values of one program to the
  // other would show.
  ASSERT_EQ(::chown((dir / "A.ncd").c_str(), 1234, 5678), 0);
  fs::permissions(dir / "A.ncd", fs::perms(0640));
  ASSERT_EQ(::chown((dir / "B.ncd").c_str(), 0, 5678), 0);
  fs::permissions(dir / "B.ncd", fs::perms(0604));

  ModifyResult result = ModifyOutputs(dir.path(), {"A.ncd", "B.ncd"}, kFeed800);

  ASSERT_TRUE(result.ok()) << ModifyMessage(result);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "A.ncd").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  // The 07777 mask also takes in the setuid, setgid and sticky bits, so these must match as well.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((dir / "B.ncd").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // The rewrite itself took place; the checks above only concern what it kept.
  EXPECT_EQ(ReadBytes(dir / "A.ncd"), kProgramFeed800);
  EXPECT_EQ(ReadBytes(dir / "B.ncd"), kProgramFeed800);
#endif
}

}  // namespace
}  // namespace trelvane

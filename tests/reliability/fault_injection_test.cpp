// trelvane-cli when the disk, the folder or a file lets it down: a full disk,
// folders and files an ordinary user may not write or read, and files that
// are FIFOs. Whatever fails is named with its reason, exits 1, leaves every
// earlier program with its bytes and leaves no temporary file behind.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A folder on a tmpfs of 64 KiB, mounted for the test.
class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "a full disk is made by mounting a 64 KiB tmpfs, which needs root: "
                   << std::strerror(errno);
    }
    mounted = true;
    WriteFanucTemplates(templates);
  }
  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }

  // Writes into the disk until it is full.
  void Fill() {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  // What a clean conversion of `input` writes.
  std::string Converted(const fs::path& input) {
    TempDir elsewhere;
    CliOutcome run = RunCli(ConvertArgs(templates, elsewhere.path(), {input}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(elsewhere / (input.stem().string() + ".ncd"));
  }

  TempDir root;
  fs::path disk = root / "disk";
  fs::path templates = root / "templates";
  bool mounted = false;
};

struct DiskFullCase {
  const char* name;
  bool fullBeforehand;    // the disk is full before the run starts
  bool smallFitsAfterwards;  // the small program still fits after the large one failed
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

class ConvertOnAFullDisk : public DiskFullTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(ConvertOnAFullDisk, FailsNamingTheProgramAndKeepsEveryOldOne) {
  WriteBytes(root / "big.tap", Program(200 * 1024));  // three times the disk
  WriteBytes(root / "small.tap", Program(600, 1));
  WriteBytes(disk / "big.ncd", "yesterday's big program\r\n");
  WriteBytes(disk / "small.ncd", "yesterday's small program\r\n");
  if (GetParam().fullBeforehand) Fill();
  const FolderState before = ReadFolder(disk);

  CliOutcome run = RunCli(ConvertArgs(templates, disk, {root / "big.tap", root / "small.tap"}));

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "big.ncd")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "No space left on device")) << run.err;
  FolderState after = ReadFolder(disk);
  EXPECT_EQ(after["big.ncd"], before.at("big.ncd"));
  if (GetParam().smallFitsAfterwards) {
    EXPECT_EQ(after["small.ncd"], Converted(root / "small.tap"));
    after["small.ncd"] = before.at("small.ncd");
  } else {
    EXPECT_TRUE(Mentions(run.err, "small.ncd")) << run.err;
  }
  EXPECT_EQ(after, before) << "no temporary file may be left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Disk, ConvertOnAFullDisk,
    ::testing::Values(DiskFullCase{"FillsUpWhileWriting", false, true},
                      DiskFullCase{"FullBeforeTheRun", true, false}),
    [](const ::testing::TestParamInfo<DiskFullCase>& tc) { return std::string(tc.param.name); });

TEST_F(DiskFullTest, ModifyThatRunsOutOfRoomChangesNoProgram) {
  // Room for the programs and one rewrite of the small one, not of the large one.
  WriteBytes(disk / "P1.ncd", Program(3 * 1024, 1));
  WriteBytes(disk / "P2.ncd", Program(36 * 1024, 2));
  const FolderState before = ReadFolder(disk);

  CliOutcome run = RunCli(ModifyArgs({disk / "P1.ncd", disk / "P2.ncd"}));

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, "P2.")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "No space left on device")) << run.err;
  EXPECT_TRUE(Mentions(run.err, "no program was changed")) << run.err;
  EXPECT_EQ(ReadFolder(disk), before);
}

// --- Rights an ordinary user lacks --------------------------------------------

// Folders and files that a user other than root may not write or read. Root
// ignores such rights, so the command runs as uid 65534 through setpriv.
struct RightsCase {
  const char* name;
  // Sets up `folder` (programs P1.ncd, P2.ncd and input A.tap beside it);
  // gives the command's arguments.
  std::function<std::vector<std::string>(const fs::path& root, const fs::path& folder)> arrange;
  Names mentions;
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

// Makes the unprivileged user of these tests the owner of `path`.
void GiveToNobody(const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path; }

class WithoutRights : public ::testing::TestWithParam<RightsCase> {};

TEST_P(WithoutRights, FailsNamingTheFileAndChangesNothing) {
  const std::string why = WhyNoOtherUser();
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir root;
  const fs::path folder = root / "programs";
  WriteFanucTemplates(root / "templates");
  fs::create_directories(folder);
  WriteBytes(root / "A.tap", Program(2000));
  WriteBytes(folder / "A.ncd", "yesterday's A\r\n");
  WriteBytes(folder / "P1.ncd", Program(2000, 1));
  WriteBytes(folder / "P2.ncd", Program(2000, 2));
  CliOptions options;
  options.asNobody = true;
  options.program = CopyOfCliForAnyone(root.path());
  OpenToAnyone(root.path());
  const std::vector<std::string> args = GetParam().arrange(root.path(), folder);
  FolderState before = ReadFolder(folder);

  CliOutcome run = RunCli(args, options);

  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const std::string& part : GetParam().mentions) EXPECT_TRUE(Mentions(run.err, part)) << run.err;
  EXPECT_EQ(ReadFolder(folder), before);  // read as root, whatever the rights
}

INSTANTIATE_TEST_SUITE_P(
    AnotherUser, WithoutRights,
    ::testing::Values(
        RightsCase{"ConvertIntoAReadOnlyFolder",
                   [](const fs::path& root, const fs::path& folder) {
                     fs::permissions(folder, fs::perms(0555));
                     return ConvertArgs(root / "templates", folder, {root / "A.tap"});
                   },
                   {"A.ncd", "Permission denied"}},
        RightsCase{"ModifyInAReadOnlyFolder",
                   [](const fs::path&, const fs::path& folder) {
                     fs::permissions(folder, fs::perms(0555));
                     return ModifyArgs({folder / "P1.ncd", folder / "P2.ncd"});
                   },
                   {"P1.", "Permission denied", "no program was changed"}},
        RightsCase{"ModifyAProgramThatCannotBeRead",
                   [](const fs::path&, const fs::path& folder) {
                     fs::permissions(folder, fs::perms(0777));
                     // P1 is the user's own; P2 may be written by its owner only, and read by nobody else.
                     GiveToNobody(folder / "P1.ncd");
                     fs::permissions(folder / "P2.ncd", fs::perms(0200));
                     return ModifyArgs({folder / "P1.ncd", folder / "P2.ncd"});
                   },
                   {"P2.ncd", "Permission denied", "no program was changed"}},
        // The rewrite would belong to the user running Modify, and only root may give it back.
        RightsCase{"ModifyAnotherUsersProgram",
                   [](const fs::path&, const fs::path& folder) {
                     fs::permissions(folder, fs::perms(0777));
                     GiveToNobody(folder / "P1.ncd");
                     fs::permissions(folder / "P2.ncd", fs::perms(0666));
                     return ModifyArgs({folder / "P1.ncd", folder / "P2.ncd"});
                   },
                   {"P2.ncd", "would belong to user", "instead of", "no program was changed"}}),
    [](const ::testing::TestParamInfo<RightsCase>& tc) { return std::string(tc.param.name); });

// --- FIFOs ----------------------------------------------------------------------

// A FIFO where a file is expected would block a plain open or read until
// somebody writes into it; the command must refuse it at once instead.
struct FifoCase {
  const char* name;
  const char* fifo;  // relative to the test's folder
  bool modify;
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class FifoInTheWay : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInTheWay, IsRefusedWithoutHanging) {
  TempDir root;
  WriteFanucTemplates(root / "templates");
  fs::create_directories(root / "out");
  WriteBytes(root / "A.tap", Program(2000));
  WriteBytes(root / "out" / "A.ncd", "yesterday's A\r\n");
  WriteBytes(root / "out" / "B.ncd", Program(2000, 2));
  fs::remove(root / GetParam().fifo);
  ASSERT_EQ(::mkfifo((root / GetParam().fifo).c_str(), 0666), 0) << std::strerror(errno);
  const FolderState before = ReadFolder(root / "out");

  CliOutcome run = RunCli(GetParam().modify
                              ? ModifyArgs({root / "out" / "A.ncd", root / "out" / "B.ncd"})
                              : ConvertArgs(root / "templates", root / "out", {root / "A.tap"}));

  ASSERT_FALSE(run.hung) << "the command waited on the FIFO";
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Mentions(run.err, fs::path(GetParam().fifo).filename().string())) << run.err;
  EXPECT_TRUE(Mentions(run.err, "not a regular file")) << run.err;
  EXPECT_EQ(ReadFolder(root / "out"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fifo, FifoInTheWay,
    ::testing::Values(FifoCase{"Input", "A.tap", false}, FifoCase{"HeaderTemplate", "templates/fanuc.h", false},
                      FifoCase{"FooterTemplate", "templates/fanuc.f", false},
                      FifoCase{"ProgramToModify", "out/A.ncd", true}),
    [](const ::testing::TestParamInfo<FifoCase>& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace trelvane::test_support

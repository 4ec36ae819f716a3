/*
 * Tests DeleteOutputs on a temporary folder that the fixture fills with three programs, a text
 * file and a temporary file. Each test passes a list of names, then checks the deleted list, the
 * failures in the order the names were given, the text DeleteFailureMessage builds, and which
 * files are left. The last test holds a FolderLock on the folder and requests a stop from another
 * thread, so DeleteOutputs must give up while it waits and delete nothing.
 */
#include "maintenance/delete_outputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/open_file.h"

#include "tests/support/test_files.h"

namespace trelvane {
namespace {

using test_support::FileNames;
using test_support::TempDir;
using test_support::WriteBytes;

using Names = std::vector<std::string>;

class DeleteOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name as its bytes; C.NCD checks that a capital extension still
    // counts as a program, and the .tmp and .txt files must stay.
    for (const char* name : {"A.ncd", "B.ncd", "C.NCD", "notes.txt", "A.tmp"}) WriteBytes(dir / name, name);
  }
  TempDir dir;
};

TEST_F(DeleteOutputsTest, OnlyTheChosenProgramsGo) {
  DeleteResult result = DeleteOutputs(dir.path(), {"A.ncd", "C.NCD"});
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.deleted, (Names{"A.ncd", "C.NCD"}));
  EXPECT_EQ(DeleteFailureMessage(result), "");
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.tmp", "B.ncd", "notes.txt"}));
}

TEST_F(DeleteOutputsTest, AFileThatCannotGoIsReportedAndTheRestStillGo) {
  std::filesystem::create_directory(dir / "D.ncd");
  WriteBytes(dir / "D.ncd" / "inside", "x");
  // Six names give four failures: a missing file, a folder, a name without .ncd, and a name with a
  // path part. A.ncd and B.ncd still go even though they come after the failures.
  DeleteResult result =
      DeleteOutputs(dir.path(), {"GONE.ncd", "D.ncd", "notes.txt", "../B.ncd", "A.ncd", "B.ncd"});

  EXPECT_EQ(result.deleted, (Names{"A.ncd", "B.ncd"}));
  ASSERT_EQ(result.failures.size(), 4u);
  EXPECT_NE(result.failures[0].reason.find("No such file"), std::string::npos) << result.failures[0].reason;
  EXPECT_EQ(result.failures[1].entryName, "D.ncd");
  EXPECT_NE(result.failures[2].reason.find(".ncd"), std::string::npos) << result.failures[2].reason;
  EXPECT_NE(result.failures[3].reason.find("not a file name"), std::string::npos);
  // A folder named like a program is never emptied; other files stay.
  EXPECT_EQ(FileNames(dir.path()), (Names{"A.tmp", "C.NCD", "D.ncd", "notes.txt"}));
  EXPECT_EQ(FileNames(dir / "D.ncd"), (Names{"inside"}));

  std::string message = DeleteFailureMessage(result);
  // The count covers every name asked for, deleted ones included: 4 failed of the 6 given.
  EXPECT_NE(message.find("Could not delete 4 of 6 programs"), std::string::npos) << message;
  EXPECT_NE(message.find("GONE.ncd"), std::string::npos) << message;
}

// Delete takes the output folder's lock as Convert and Modify do: while
// another command holds it (a Modify replacing programs there), Delete waits,
// and a stop during the wait deletes nothing.
TEST_F(DeleteOutputsTest, WaitsForTheFolderLockAndAStopMeanwhileDeletesNothing) {
  const FolderLock other(dir.path());
  ASSERT_TRUE(other.held());
  CancelToken stop;
  // The stop arrives 100 ms in, while DeleteOutputs is still waiting on the lock held by `other`.
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Request();
  });
  DeleteResult result = DeleteOutputs(dir.path(), {"A.ncd"}, stop);
  // The thread is joined before the checks so that the stop has certainly been requested by then.
  stopper.join();
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(result.deleted.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "A.ncd"));
  EXPECT_EQ(DeleteFailureMessage(result),
            "Delete was interrupted while it waited for the output folder. No file was deleted.");
}

}  // namespace
}  // namespace trelvane

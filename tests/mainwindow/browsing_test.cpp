// The two sides: drive, folder and file lists, how they follow each other,
// what re-reads them, and what the user is told when a place cannot be read.

#include <QComboBox>
#include <QTest>

#include "mainwindow/drive_roots.h"
#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

class BrowsingTest : public FrmPostTest {
 protected:
  QComboBox* InputDrives() { return Control<QComboBox>("drvIn"); }
  QComboBox* OutputDrives() { return Control<QComboBox>("drvOut"); }
};

TEST_F(BrowsingTest, FileListsMatchTheirPatternWhateverTheCaseAndSortByName) {
  for (const char* name : {"b.tap", "A.TAP", "c.Tap", "notes.txt", "part.tap.bak", "d.ncd", "E.NCD", ".hidden.tap"}) {
    WriteBytes(work() / name, "G0 X0\r\n");
  }
  std::filesystem::create_directory(work() / "folder.tap");
  Open();
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"A.TAP", "b.tap", "c.Tap"}));
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"d.ncd", "E.NCD"}));
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  EXPECT_EQ(InputList()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(window().InputFolder(), QDir::currentPath());
  EXPECT_EQ(window().OutputFolder(), QDir::currentPath());
}

TEST_F(BrowsingTest, FolderListShowsTheChainFromTheRootAndTheSubfoldersBelow) {
  std::filesystem::create_directories(work() / "beta");
  std::filesystem::create_directories(work() / "Alpha");
  std::filesystem::create_directories(work() / ".cache");
  WriteBytes(work() / "gamma", "not a folder");
  Open();
  QStringList expected;
  for (QDir up(QDir::currentPath());; up.cdUp()) {
    expected.prepend(up.isRoot() ? QDir::toNativeSeparators(up.absolutePath()) : up.dirName());
    if (up.isRoot()) break;
  }
  expected << "Alpha" << "beta";
  EXPECT_EQ(ItemTexts(InputFolders()), expected);
  // Each folder of the chain stands one step further in than the one above it.
  QTreeWidgetItem* current = InputFolders()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(0), QStringLiteral("work"));
  EXPECT_EQ(current->childCount(), 2);
}

TEST_F(BrowsingTest, OpeningAFolderPointsOnlyThatSidesFileListAtIt) {
  std::filesystem::create_directories(work() / "sub");
  WriteBytes(work() / "sub" / "inner.tap", "");
  WriteBytes(work() / "top.tap", "");
  Open();
  Select(InputList(), {0});
  ModelName()->setText("M1");
  ASSERT_EQ(Panel(1), QStringLiteral("1 selected file"));
  // A file that appears on disk afterwards shows only where a list is re-read.
  WriteBytes(work() / "late.ncd", "");

  OpenFolder(InputFolders(), "sub");
  // The double click's first click is a folder-list click: everything is reset.
  EXPECT_EQ(window().InputFolder(), HeldFolder(work() / "sub"));
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"inner.tap"}));
  EXPECT_EQ(window().OutputFolder(), HeldFolder(work()));
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"late.ncd"}));
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_TRUE(Panel(1).isEmpty());

  // Opening with the keyboard: the highlight moves (a click), Enter opens.
  WriteBytes(work() / "later.ncd", "");
  InputFolders()->setFocus();
  QTest::keyClick(InputFolders(), Qt::Key_Up);  // onto "work"
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"late.ncd", "later.ncd"}));
  WriteBytes(work() / "latest.ncd", "");
  QTest::keyClick(InputFolders(), Qt::Key_Return);
  EXPECT_EQ(window().InputFolder(), HeldFolder(work()));
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"top.tap"}));
  // The folder change alone leaves the output side as it was.
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"late.ncd", "later.ncd"}));
}

TEST_F(BrowsingTest, AFolderChangeKeepsCommandsSettingsNameAndSummary) {
  std::filesystem::create_directories(work() / "sub");
  WriteBytes(work() / "a.tap", "12345");
  Open();
  Select(InputList(), {0});
  QTest::keyClicks(ModelName(), "M7");
  // Opening by Enter on the highlighted current folder's child without a
  // click first: the highlight is moved by code, as a keyboard user would
  // reach it after a click elsewhere.
  InputFolders()->setCurrentItem(InputFolders()->findItems("sub", Qt::MatchExactly | Qt::MatchRecursive).value(0));
  InputFolders()->setFocus();
  QTest::keyClick(InputFolders(), Qt::Key_Enter);
  EXPECT_TRUE(window().InputFolder().endsWith("/sub"));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_TRUE(SettingsShown());
  EXPECT_EQ(ModelName()->text(), QStringLiteral("M7"));
  EXPECT_EQ(Panel(1), QStringLiteral("1 selected file"));
  EXPECT_EQ(Panel(2), QStringLiteral("5 Bytes"));
}

TEST_F(BrowsingTest, AFolderThatCannotBeOpenedIsNamedAndTheSideStays) {
  std::filesystem::create_directories(work() / "gone");
  WriteBytes(work() / "a.tap", "");
  Open();
  std::filesystem::remove(work() / "gone");
  ModalAnswerer answerer;
  OpenFolder(OutputFolders(), "gone");
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QString::fromStdString((work() / "gone").string())));
  EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
  EXPECT_EQ(window().OutputFolder(), HeldFolder(work()));
  EXPECT_NE(IndexOf(OutputFolders(), "gone"), QModelIndex());  // the list was not redrawn
}

TEST_F(BrowsingTest, AFolderThatVanishesIsReportedOnceAndItsListEmptied) {
  std::filesystem::create_directories(work() / "out");
  WriteBytes(work() / "out" / "x.ncd", "");
  Open();
  OpenFolder(OutputFolders(), "out");
  ASSERT_EQ(ItemTexts(OutputList()), QStringList({"x.ncd"}));
  std::filesystem::remove_all(work() / "out");
  ModalAnswerer answerer;
  ClickWidget(Button("cmdRefresh"));
  ClickWidget(Button("cmdRefresh"));
  EXPECT_EQ(OutputList()->count(), 0);
  ASSERT_EQ(answerer.Boxes().size(), 1u) << answerer.Texts().join("|").toStdString();
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QString::fromStdString((work() / "out").string())));
}

TEST_F(BrowsingTest, ChoosingADriveMovesThatSideAndResetsTheWindow) {
  const std::filesystem::path drive = root() / "drive";
  std::filesystem::create_directories(drive);
  WriteBytes(drive / "on-drive.tap", "");
  WriteBytes(work() / "here.tap", "");
  WriteBytes(work() / "here.ncd", "");
  const QString driveRoot = HeldFolder(drive);
  Open({WorkingDriveRoot(), driveRoot});
  ASSERT_EQ(InputDrives()->count(), 2);
  EXPECT_EQ(InputDrives()->currentIndex(), 0);  // the working folder's drive

  Select(OutputList(), {0});
  ModelName()->setText("Name");
  InputDrives()->setFocus();
  QTest::keyClick(InputDrives(), Qt::Key_Down);  // the user chooses the second drive

  EXPECT_EQ(window().InputFolder(), driveRoot);
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"on-drive.tap"}));
  EXPECT_EQ(window().OutputFolder(), HeldFolder(work()));
  EXPECT_TRUE(SelectedRows(OutputList()).empty());
  EXPECT_EQ(Commands(), kCleared);
  EXPECT_TRUE(ModelName()->text().isEmpty());
  EXPECT_FALSE(SettingsShown());
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_TRUE(Panel(2).isEmpty());

  // Back on the first drive the side returns to the working folder, the
  // platform's current folder there.
  QTest::keyClick(InputDrives(), Qt::Key_Up);
  EXPECT_EQ(window().InputFolder(), HeldFolder(work()));
}

TEST_F(BrowsingTest, ADriveThatCannotBeReadIsNamedAndTheSideStays) {
  const std::filesystem::path drive = root() / "card";
  std::filesystem::create_directories(drive);
  WriteBytes(work() / "here.tap", "");
  const QString driveRoot = HeldFolder(drive);
  Open({WorkingDriveRoot(), driveRoot});
  std::filesystem::remove(drive);  // the medium is taken out

  ModalAnswerer answerer;
  OutputDrives()->setFocus();
  QTest::keyClick(OutputDrives(), Qt::Key_Down);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QDir::toNativeSeparators(driveRoot)));
  EXPECT_EQ(window().OutputFolder(), HeldFolder(work()));
  EXPECT_EQ(OutputDrives()->currentIndex(), 0);
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"here.tap"}));
}

TEST_F(BrowsingTest, TheFileListsClickFollowsTheUserNotTheWindow) {
  WriteBytes(work() / "a.tap", "");
  WriteBytes(work() / "b.tap", "");
  WriteBytes(work() / "a.ncd", "");
  Open();
  // Keyboard: moving the highlight selects, and that is a click.
  InputList()->setFocus();
  QTest::keyClick(InputList(), Qt::Key_Down);
  EXPECT_EQ(SelectedRows(InputList()).size(), 1u);
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(Panel(1), QStringLiteral("1 selected file"));
  QTest::keyClick(InputList(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));

  // The window's own refresh of a list never counts as that list's click:
  // after a click in the output list the input list is re-read, and the
  // output list's pattern stays.
  ClickRow(OutputList(), 0);
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  ClickWidget(Button("cmdRefresh"));
  EXPECT_EQ(Commands(), kCleared);
}

TEST(DriveRootsTest, OffersTheFileSystemsAUserBrowses) {
  const std::vector<MountedVolume> volumes = {
      {"/", "overlay", "overlay"},
      {"/proc", "proc", "proc"},
      {"/sys", "sysfs", "sysfs"},
      {"/dev/shm", "shm", "tmpfs"},
      {"/run/user/1000", "tmpfs", "tmpfs"},
      {"/boot/efi", "/dev/sda1", "vfat"},
      {"/snap/core/1", "/dev/loop0", "squashfs"},
      {"/home", "/dev/sda3", "ext4"},
      {"/media/usb", "/dev/sdb1", "vfat"},
      {"/run/media/ann/KEY", "/dev/sdc1", "exfat"},
      {"/mnt/shop", "server:/export/shop", "nfs4"},
      {"/mnt/share", "//server/share", "cifs"},
      {"/work", "/dev/sda3", "ext4"},
      {"/home", "/dev/sda3", "ext4"},
  };
  EXPECT_EQ(BrowsableRoots(volumes, "/srv/cnc"),
            QStringList({"/", "/home", "/media/usb", "/mnt/share", "/mnt/shop", "/run/media/ann/KEY", "/srv/cnc",
                         "/work"}));
}

TEST(DriveRootsTest, AFolderBelongsToTheDeepestRootThatHoldsIt) {
  const QStringList roots = {"/", "/media/usb", "/media/usb/inner"};
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"/home/ann", "/"},
      {"/media/usb", "/media/usb"},
      {"/media/usb/progs", "/media/usb"},
      {"/media/usb2", "/"},
      {"/media/usb/inner/x", "/media/usb/inner"},
  };
  for (const auto& [folder, root] : cases) EXPECT_EQ(RootOf(folder, roots), QLatin1String(root)) << folder;
  EXPECT_EQ(DriveStartFolder("/", "/home/ann", roots), QStringLiteral("/home/ann"));
  EXPECT_EQ(DriveStartFolder("/media/usb", "/home/ann", roots), QStringLiteral("/media/usb"));
}

}  // namespace
}  // namespace trelvane::test_support

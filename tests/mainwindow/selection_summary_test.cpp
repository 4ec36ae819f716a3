// The count and total size of the selection in the status bar's first two
// panels.

#include <QTest>

#include "mainwindow/selection_summary.h"
#include "tests/mainwindow/frm_post_fixture.h"

namespace trelvane::test_support {
namespace {

// The word stays singular for 0 and 1 and turns plural from 2. Counts are not digit-grouped: 40000
// stays as written.
TEST(SelectionSummaryTextTest, CountsSayFilesFromTwoOn) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 selected file"}, {1, "1 selected file"}, {2, "2 selected files"}, {40000, "40000 selected files"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(SelectionCountText(count), QLatin1String(text)) << count;
}

TEST(SelectionSummaryTextTest, BytesAreGroupedByThreesWithTheLocalesSeparator) {
  // A fixed locale keeps the expected separators independent of the machine running the test.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 Bytes"},
      {7, "7 Bytes"},
      {999, "999 Bytes"},
      {1000, "1,000 Bytes"},
      {1234, "1,234 Bytes"},
      {123456, "123,456 Bytes"},
      {1234567, "1,234,567 Bytes"},
      {2147483647, "2,147,483,647 Bytes"},
      {2147483648LL, "2,147,483,648 Bytes"},  // past what 32 bits hold
      {5000000000LL, "5,000,000,000 Bytes"},
      {9223372036854775807LL, "9,223,372,036,854,775,807 Bytes"},
  };
  for (const auto& [total, text] : cases) EXPECT_EQ(SelectionBytesText(total, english), QLatin1String(text)) << total;
  // The German locale groups with '.', while the C locale groups with ','.
  EXPECT_EQ(SelectionBytesText(1234567, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1.234.567 Bytes"));
  EXPECT_EQ(SelectionBytesText(1234, QLocale::c()), QStringLiteral("1,234 Bytes"));
}

// This fixture does not open the window itself, so each test writes its files before calling Open.
class SelectionSummaryTest : public FrmPostTest {};

TEST_F(SelectionSummaryTest, AClickWritesTheSummaryOfThatList) {
  WriteBytes(work() / "a.tap", std::string(500, 'a'));
  WriteBytes(work() / "b.tap", std::string(500, 'b'));
  WriteBytes(work() / "c.tap", "");
  WriteBytes(work() / "big.ncd", std::string(1234, 'n'));
  Open();
  EXPECT_EQ(Panel(1), QStringLiteral("Ready"));

  // Rows 0 to 2 are the three .tap files, whatever their order, so the total is 500 + 500 + 0 =
  // 1,000 bytes.
  Select(InputList(), {0, 1, 2});
  EXPECT_EQ(Panel(1), QStringLiteral("3 selected files"));
  EXPECT_EQ(Panel(2), QStringLiteral("1,000 Bytes"));

  Select(OutputList(), {0});
  EXPECT_EQ(Panel(1), QStringLiteral("1 selected file"));
  EXPECT_EQ(Panel(2), QStringLiteral("1,234 Bytes"));

  // A Ctrl-click on the only selected row deselects it, and a count of zero still reads "file".
  ClickRow(OutputList(), 0, Qt::ControlModifier);  // nothing selected any more
  EXPECT_EQ(Panel(1), QStringLiteral("0 selected file"));
  EXPECT_EQ(Panel(2), QStringLiteral("0 Bytes"));

  // Refresh empties both; "Ready" never comes back.
  ClickWidget(Button("cmdRefresh"));
  // After a Refresh both panels are empty rather than showing a zero summary.
  EXPECT_TRUE(Panel(1).isEmpty());
  EXPECT_TRUE(Panel(2).isEmpty());
}

TEST_F(SelectionSummaryTest, SizesAreReadAtTheClickAndGoneFilesCountAsEmpty) {
  WriteBytes(work() / "a.tap", "12345");
  WriteBytes(work() / "b.tap", "123");
  Open();
  WriteBytes(work() / "a.tap", std::string(2000, 'x'));  // grown since the list was read
  std::filesystem::remove(work() / "b.tap");             // gone since the list was read
  // Sizes are read when the selection is made: a.tap counts its current 2000 bytes and the missing
  // b.tap counts 0, giving 2,000.
  Select(InputList(), {0, 1});
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));
  EXPECT_EQ(Panel(2), QStringLiteral("2,000 Bytes"));
}

TEST_F(SelectionSummaryTest, TotalsAbove2GBAreExact) {
  // Sparse files: large on paper, nothing on disk.
  std::filesystem::path big = work() / "huge.tap";
  WriteBytes(big, "");
  // resize_file extends the file without writing data, which leaves it sparse on file systems that
  // support that.
  std::filesystem::resize_file(big, 3221225472ULL);  // 3 GiB
  WriteBytes(work() / "more.tap", "");
  std::filesystem::resize_file(work() / "more.tap", 2147483648ULL);  // 2 GiB
  Open();
  Select(InputList(), {0, 1});
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));
  // 3221225472 + 2147483648 = 5368709120, which is beyond 32 bits.
  EXPECT_EQ(Panel(2), QStringLiteral("5,368,709,120 Bytes"));
}

}  // namespace
}  // namespace trelvane::test_support

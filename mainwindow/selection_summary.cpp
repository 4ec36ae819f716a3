/*
 * Builds the selection summary for the status panels: SummarizeSelection asks the disk for each
 * selected row's size, and the two text functions turn the count and the byte total into the
 * panels' strings.
 */
#include "mainwindow/selection_summary.h"

#include <system_error>

#include "mainwindow/file_list.h"
#include "ui/qt_text.h"

namespace trelvane {

SelectionSummary SummarizeSelection(const FileList& list) {
  SelectionSummary summary;
  for (int i : list.SelectedRows()) {
    ++summary.count;
    std::error_code error;
    std::uintmax_t length = std::filesystem::file_size(TextPath(list.EntryPath(i)), error);
    if (!error) summary.totalBytes += static_cast<qint64>(length);
  }
  return summary;
}

QString SelectionCountText(qint64 count) {
  return QString::number(count) + (count > 1 ? QStringLiteral(" selected files") : QStringLiteral(" selected file"));
}

QString SelectionBytesText(qint64 totalBytes, const QLocale& locale) {
  QString separator = locale.groupSeparator();
  // A locale without a group separator still gets commas.
  if (separator.isEmpty()) separator = QStringLiteral(",");
  const QString digits = QString::number(totalBytes);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A separator goes before every digit whose distance from the end is a multiple of three: for
    // 1234567 (7 digits), before the 2 (i=1, 6 left) and the 5 (i=4, 3 left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits.at(i);
  }
  return grouped + QStringLiteral(" Bytes");
}

}  // namespace trelvane

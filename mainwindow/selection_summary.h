#pragma once

#include <QLocale>
#include <QString>

namespace trelvane {

class FileList;

// How many entries of a file list are selected and how many bytes their
// files hold together, taken from the disk at the moment it is computed.
struct SelectionSummary {
  qint64 count = 0;
  qint64 totalBytes = 0;  // 64 bits: a selection may well pass 2 GB
};

// Counts the selected entries of `list` and adds up their files' lengths. A
// file that has gone or cannot be asked counts as a selected file of 0 bytes.
SelectionSummary SummarizeSelection(const FileList& list);

// The first panel's text: "1 selected file", "3 selected files", "0 selected file".
QString SelectionCountText(qint64 count);

// The second panel's text: the total in groups of three digits joined by the
// locale's thousands separator, then " Bytes" ("1,234,567 Bytes").
QString SelectionBytesText(qint64 totalBytes, const QLocale& locale = QLocale());

}  // namespace trelvane
